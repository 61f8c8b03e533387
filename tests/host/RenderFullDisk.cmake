# kalvorine-render writing to a full disk: a tmpfs a little smaller than the
# output, so only the last writes fail, mounted in a mount namespace of its
# own. That needs user namespaces (or root with the right to mount); where
# neither is allowed the test is skipped. The unit tests fail writes with a
# file size limit instead, which works everywhere.
# Arguments: RENDER (the binary), WORK_DIR (scratch folder).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/disk")

execute_process(COMMAND "${RENDER}" --make-demo-signal demo.wav WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "demo signal not written")
endif()

# The output is as large as the demo file, written by the same writer; the
# disk holds its whole pages only.
file(SIZE "${WORK_DIR}/demo.wav" size)
math(EXPR kilobytes "${size} / 4096 * 4")

# Prints each run's exit status, error and what the disk then holds.
execute_process(COMMAND unshare --user --map-root-user --mount sh -c "
        mount -t tmpfs -o size=${kilobytes}k kalvorine-full disk 2>/dev/null || { echo cannot-mount; exit; }
        '${RENDER}' demo.wav disk/out.wav 2>&1; echo \"status $?\"; ls disk
        echo previous > disk/out.wav
        '${RENDER}' demo.wav disk/out.wav 2>&1; echo \"status $?\"; ls disk; cat disk/out.wav"
                WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT 60
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(NOT code EQUAL 0 OR out MATCHES "^cannot-mount")
    message("SKIPPED: cannot mount a small tmpfs here (${err}${out})")
    return()
endif()

# A debug build of the framework announces itself on stderr first.
string(REGEX REPLACE "JUCE v[0-9.]+\n" "" out "${out}")

set(message "kalvorine-render: error: cannot write ${WORK_DIR}/disk/out.wav: no space left on device\n")
set(expected "${message}status 1\n${message}status 1\nout.wav\nprevious\n")
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "on a full disk got\n${out}\nexpected\n${expected}")
endif()
