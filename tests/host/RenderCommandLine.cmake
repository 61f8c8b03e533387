# Runs kalvorine-render as a user would and checks exit codes and files.
# Arguments: RENDER (the binary), WORK_DIR (scratch folder).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(expect_run expected_code)
    execute_process(COMMAND "${RENDER}" ${ARGN}
                    WORKING_DIRECTORY "${WORK_DIR}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # A debug build of the framework announces itself on stderr first.
    string(REGEX REPLACE "^JUCE v[0-9.]+\n" "" err "${err}")
    if(expected_code STREQUAL "fail")
        if(code EQUAL 0)
            message(FATAL_ERROR "expected failure: ${ARGN}\n${out}${err}")
        endif()
        string(REGEX MATCHALL "\n" lines "${err}")
        list(LENGTH lines count)
        if(NOT err MATCHES "^kalvorine-render: error: " OR NOT count EQUAL 1)
            message(FATAL_ERROR "expected one error line for: ${ARGN}\ngot: ${err}")
        endif()
    elseif(NOT code EQUAL 0)
        message(FATAL_ERROR "failed (${code}): ${ARGN}\n${out}${err}")
    endif()
    set(last_out "${out}" PARENT_SCOPE)
endfunction()

expect_run(0 --help)
expect_run(0 --make-demo-signal demo.wav)
if(NOT EXISTS "${WORK_DIR}/demo.wav")
    message(FATAL_ERROR "demo signal not written")
endif()

expect_run(0 --set "Delay time=0.4" --set "Dirt=0.5" demo.wav out.wav)
foreach(word latency peak RMS)
    if(NOT last_out MATCHES "${word}")
        message(FATAL_ERROR "summary lacks ${word}:\n${last_out}")
    endif()
endforeach()

file(SHA256 "${WORK_DIR}/demo.wav" input_hash)
file(SHA256 "${WORK_DIR}/out.wav" output_hash)

expect_run(fail --set "Nonexistent=0.5" demo.wav out.wav)
expect_run(fail --set "Dirt=2" demo.wav out.wav)
expect_run(fail demo.wav demo.wav)
expect_run(fail missing.wav new.wav)
expect_run(fail --frobnicate demo.wav new.wav)
expect_run(fail demo.wav)

file(SHA256 "${WORK_DIR}/demo.wav" input_hash_after)
file(SHA256 "${WORK_DIR}/out.wav" output_hash_after)
if(NOT input_hash STREQUAL input_hash_after OR NOT output_hash STREQUAL output_hash_after)
    message(FATAL_ERROR "a failed run changed an existing file")
endif()

file(GLOB left_over "${WORK_DIR}/*")
list(LENGTH left_over count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "unexpected files left: ${left_over}")
endif()

# Presets by category and name.
expect_run(0 --list-presets)
if(NOT last_out MATCHES "^DEFAULT\n" OR NOT last_out MATCHES "\nSYNTHS/PAD CHORDS V\nSYNTHS/PAD CHORDS\n")
    message(FATAL_ERROR "unexpected preset list:\n${last_out}")
endif()
expect_run(0 --preset "FX/FX VIBRATO" demo.wav preset.wav)
expect_run(fail --preset "FX/NO SUCH PRESET" demo.wav no-preset.wav)
