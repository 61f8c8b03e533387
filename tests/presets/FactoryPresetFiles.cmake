# tools/make_presets.py, which reads the parameter identifiers from the
# plug-in's own header, writes the stored factory presets again byte for byte.
# Arguments: PYTHON, SCRIPT (the generator), STORED (resources/assets/presets),
# WORK_DIR (scratch folder).
file(REMOVE_RECURSE "${WORK_DIR}")

execute_process(COMMAND "${PYTHON}" -B "${SCRIPT}" "${WORK_DIR}" RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${SCRIPT} failed: ${err}")
endif()

file(GLOB_RECURSE stored RELATIVE "${STORED}" "${STORED}/*")
file(GLOB_RECURSE written RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT stored)
list(SORT written)
if(NOT stored STREQUAL written)
    message(FATAL_ERROR "the generator writes\n${written}\nwhere the repository holds\n${stored}")
endif()

foreach(file IN LISTS stored)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${STORED}/${file}" "${WORK_DIR}/${file}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${file} differs from what the generator writes")
    endif()
endforeach()
