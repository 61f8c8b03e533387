# Tests beyond the GoogleTest binary: the offline host's command line, the
# factory preset generator and the format smoke test. Included by
# tests/CMakeLists.txt.

# The host's logic is a library; the unit tests link the same code.
target_link_libraries(kalvorine-tests PRIVATE KalvorineRender)

# The binary itself: exit codes and files on disk.
add_test(NAME kalvorine-render.command-line
         COMMAND ${CMAKE_COMMAND}
                 -DRENDER=$<TARGET_FILE:kalvorine-render>
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/render-command-line
                 "-DPRESET=${PROJECT_SOURCE_DIR}/resources/assets/presets/FX/FX VIBRATO.kvpreset"
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/host/RenderCommandLine.cmake)
set_tests_properties(kalvorine-render.command-line PROPERTIES TIMEOUT 300)
# The host's preset manager makes and scans its user folder under the home.
set_tests_properties(kalvorine-render.command-line PROPERTIES
                     ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/render-command-line-home")

# The same on a full disk, where the test machine allows mounting one.
add_test(NAME kalvorine-render.full-disk
         COMMAND ${CMAKE_COMMAND}
                 -DRENDER=$<TARGET_FILE:kalvorine-render>
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/render-full-disk
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/host/RenderFullDisk.cmake)
set_tests_properties(kalvorine-render.full-disk PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "SKIPPED:"
                     ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/render-full-disk-home")

# The factory preset generator still writes the stored files.
add_test(NAME make-presets.stored-files
         COMMAND ${CMAKE_COMMAND}
                 -DPYTHON=${KV_PYTHON}
                 -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/make_presets.py
                 -DSTORED=${PROJECT_SOURCE_DIR}/resources/assets/presets
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/make-presets
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/presets/FactoryPresetFiles.cmake)

add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/smoke ${CMAKE_CURRENT_BINARY_DIR}/smoke)

# Not a test: prints a hash per render of the demo loop through every setting
# and preset with the random modulation seeded alike, to show that a change
# leaves the sound bit for bit as it was.
# The renders and hashes themselves are shared with the chain's test, which
# compares a pinned set of them with tests/fingerprint/PinnedHashes.txt.
set(KV_FINGERPRINT_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fingerprint/RenderFingerprint.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/Fingerprint.cpp)
add_executable(kalvorine-fingerprint ${KV_FINGERPRINT_SOURCES})
kv_strict_warnings(${KV_FINGERPRINT_SOURCES})
target_link_libraries(kalvorine-fingerprint PRIVATE KalvorineRender)
