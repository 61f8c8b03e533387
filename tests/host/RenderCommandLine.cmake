# Runs kalvorine-render as a user would and checks exit codes and files.
# Arguments: RENDER (the binary), WORK_DIR (scratch folder), PRESET (a preset
# file to copy into the user folder).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Every run is bounded, so a hang fails the test instead of stalling it.
set(run_timeout 30)

# Exit status: 0 done, 1 the run failed, 2 the command line is wrong.
function(expect_run expected_code)
    execute_process(COMMAND "${RENDER}" ${ARGN}
                    WORKING_DIRECTORY "${WORK_DIR}"
                    TIMEOUT ${run_timeout}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # A debug build of the framework announces itself on stderr first.
    string(REGEX REPLACE "^JUCE v[0-9.]+\n" "" err "${err}")
    if(NOT code STREQUAL expected_code)
        message(FATAL_ERROR "expected exit status ${expected_code}, got ${code}: ${ARGN}\n${out}${err}")
    endif()
    if(NOT expected_code EQUAL 0)
        # What a terminal shows: progress overwritten by the message.
        string(REGEX REPLACE "[^\n]*\r" "" err "${err}")
        string(REGEX MATCHALL "\n" lines "${err}")
        list(LENGTH lines count)
        if(NOT err MATCHES "^kalvorine-render: error: " OR NOT count EQUAL 1)
            message(FATAL_ERROR "expected one error line for: ${ARGN}\ngot: ${err}")
        endif()
    endif()
    set(last_out "${out}" PARENT_SCOPE)
endfunction()

expect_run(0 --help)
expect_run(0 --make-demo-signal demo.wav)
if(NOT EXISTS "${WORK_DIR}/demo.wav")
    message(FATAL_ERROR "demo signal not written")
endif()

expect_run(0 --set "Delay time=0.4" --set "Dirt=0.5" demo.wav out.wav)

# What cannot be printed is a failure, not a success.
foreach(args "--help" "--list-presets" "demo.wav;report.wav")
    execute_process(COMMAND "${RENDER}" ${args} WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT ${run_timeout}
                    RESULT_VARIABLE code OUTPUT_FILE /dev/full ERROR_VARIABLE err)
    if(NOT code STREQUAL "1" OR NOT err MATCHES "kalvorine-render: error: cannot write[^\n]* standard output\n$")
        message(FATAL_ERROR "${args} into a full standard output: status ${code}\n${err}")
    endif()
endforeach()
file(REMOVE "${WORK_DIR}/report.wav")
foreach(word latency peak RMS)
    if(NOT last_out MATCHES "${word}")
        message(FATAL_ERROR "summary lacks ${word}:\n${last_out}")
    endif()
endforeach()

file(SHA256 "${WORK_DIR}/demo.wav" input_hash)
file(SHA256 "${WORK_DIR}/out.wav" output_hash)

expect_run(2 --set "Nonexistent=0.5" demo.wav out.wav)
expect_run(2 --set "Dirt=2" demo.wav out.wav)
expect_run(2 --frobnicate demo.wav new.wav)
expect_run(2 demo.wav)
expect_run(2 demo.wav sub.wav/)
expect_run(1 demo.wav demo.wav)
expect_run(1 missing.wav new.wav)

# A FIFO as input is refused at once, not waited on.
execute_process(COMMAND mkfifo "${WORK_DIR}/fifo.wav" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "mkfifo failed")
endif()
expect_run(1 fifo.wav new.wav)
file(REMOVE "${WORK_DIR}/fifo.wav")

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
expect_run(1 --preset "FX/NO SUCH PRESET" demo.wav no-preset.wav)

# A FIFO among the user presets is listed, and nothing waits for its writer.
set(user_presets "$ENV{HOME}/.config/Dunmarrow/Kalvorine/Presets")
file(MAKE_DIRECTORY "${user_presets}")
file(REMOVE "${user_presets}/x.kvpreset")
execute_process(COMMAND mkfifo "${user_presets}/x.kvpreset" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "mkfifo failed")
endif()
expect_run(0 --list-presets)
if(NOT last_out MATCHES "\nUSER PRESETS/X\n")
    message(FATAL_ERROR "FIFO not listed:\n${last_out}")
endif()
expect_run(0 demo.wav with-fifo.wav)
expect_run(1 --preset "USER PRESETS/X" demo.wav fifo-preset.wav)
file(REMOVE "${user_presets}/x.kvpreset")

# Overwrites bytes of a file in place; `octal` holds printf escapes.
function(patch_bytes file offset octal)
    execute_process(COMMAND sh -c "printf '${octal}' | dd of='${file}' bs=1 seek=${offset} conv=notrunc 2>/dev/null"
                    RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "cannot patch ${file}")
    endif()
endfunction()

# Byte offset of a chunk's identifier in the header of a RIFF file.
function(chunk_offset file id out)
    file(READ "${file}" header LIMIT 256 HEX)
    string(HEX "${id}" id_hex)
    string(FIND "${header}" "${id_hex}" nibble)
    math(EXPR odd "${nibble} % 2")
    if(nibble LESS 0 OR odd)
        message(FATAL_ERROR "no ${id} chunk in ${file}")
    endif()
    math(EXPR offset "${nibble} / 2")
    set(${out} ${offset} PARENT_SCOPE)
endfunction()

# 8 kHz: the demo's samples relabelled (rate and byte rate of its 24-bit
# stereo format chunk). The output must be finite and audible.
file(COPY_FILE "${WORK_DIR}/demo.wav" "${WORK_DIR}/demo-8k.wav")
chunk_offset("${WORK_DIR}/demo-8k.wav" "fmt " fmt)
math(EXPR rate_at "${fmt} + 12")
math(EXPR byte_rate_at "${fmt} + 16")
patch_bytes("${WORK_DIR}/demo-8k.wav" ${rate_at} "\\100\\037\\000\\000")
patch_bytes("${WORK_DIR}/demo-8k.wav" ${byte_rate_at} "\\200\\273\\000\\000")
expect_run(0 demo-8k.wav out-8k.wav)
if(NOT last_out MATCHES "8000 Hz" OR NOT last_out MATCHES "RMS: +L -[0-9.]+ dBFS, R -[0-9.]+ dBFS")
    message(FATAL_ERROR "8 kHz render not finite and audible:\n${last_out}")
endif()

# Truncated input: cut short, and a header that claims 4 GB of data. Both are
# errors, found where the data ends, and leave nothing behind.
execute_process(COMMAND head -c 176000 demo.wav WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_FILE "${WORK_DIR}/cut.wav")
file(COPY_FILE "${WORK_DIR}/cut.wav" "${WORK_DIR}/claims-4gb.wav")
chunk_offset("${WORK_DIR}/claims-4gb.wav" "data" data)
math(EXPR data_size_at "${data} + 4")
patch_bytes("${WORK_DIR}/claims-4gb.wav" ${data_size_at} "\\360\\377\\377\\377")
foreach(input cut.wav claims-4gb.wav)
    expect_run(1 ${input} from-truncated.wav)
    file(GLOB left_over "${WORK_DIR}/from-truncated*")
    if(left_over)
        message(FATAL_ERROR "files left by a truncated input: ${left_over}")
    endif()
endforeach()

# Presets whose file names hold a line break, a tab, a backslash and a byte
# that is not UTF-8 (Latin-1 "e" with an acute, which a UTF-8 decoder takes
# with the bytes after it): each is listed on one line, and that line selects
# it. Rendered from a tenth of a second of the demo (its
# data chunk made shorter).
file(COPY_FILE "${WORK_DIR}/demo.wav" "${WORK_DIR}/short.wav")
chunk_offset("${WORK_DIR}/short.wav" "data" data)
math(EXPR data_size_at "${data} + 4")
patch_bytes("${WORK_DIR}/short.wav" ${data_size_at} "\\134\\147\\000\\000")
execute_process(COMMAND sh -c "for name in 'two\\nlines' 'tab\\tx' 'back\\\\slash' 'caf\\351 noir'; do
                                   cp \"$0\" \"$1/$(printf \"$name\").kvpreset\" || exit 1
                               done" "${PRESET}" "${user_presets}"
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot make the user presets")
endif()
expect_run(0 --list-presets)
string(REGEX MATCHALL "USER PRESETS/[^\n]*" listed "${last_out}")
list(SORT listed)
set(expected "USER PRESETS/BACK\\\\SLASH" "USER PRESETS/CAF\\xE9 NOIR" "USER PRESETS/TAB\\x09X" "USER PRESETS/TWO\\x0ALINES")
if(NOT listed STREQUAL expected)
    message(FATAL_ERROR "user presets listed as\n${listed}\nexpected\n${expected}")
endif()

# All four in one run: each --preset must find and read its preset.
set(selections)
foreach(name IN LISTS listed)
    list(APPEND selections --preset "${name}")
endforeach()
expect_run(0 ${selections} short.wav selected.wav)
file(REMOVE_RECURSE "${user_presets}")

# Ended by a signal (a closed terminal, Ctrl-C, Ctrl-\, a closed pipe, a
# timer, kill, a CPU or file size limit): the temporary file goes, and the exit
# tells the signal. One render for each, side by side. A script's background
# jobs ignore SIGINT and SIGQUIT, so each render starts with every signal at
# its default.
set(signals HUP INT QUIT PIPE ALRM TERM XCPU XFSZ)
string(JOIN " " signal_words ${signals})
execute_process(COMMAND sh -c "
    for s in ${signal_words}; do
        env --default-signal '${RENDER}' --block-size 1 demo.wav interrupted-$s.wav >/dev/null 2>&1 &
        eval pid_$s=$!
    done
    for s in ${signal_words}; do
        found=no
        for i in $(seq 3000); do
            if ls interrupted-\${s}_temp* >/dev/null 2>&1; then found=yes; break; fi
            sleep 0.01
        done
        eval kill -$s \\$pid_$s
        eval found_$s=$found
    done
    for s in ${signal_words}; do
        eval wait \\$pid_$s
        status=$?
        eval echo $s \\$found_$s $(kill -l $status)
    done"
                WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT 120
                OUTPUT_VARIABLE outcome)
set(expected_outcome "")
foreach(signal IN LISTS signals)
    string(APPEND expected_outcome "${signal} yes ${signal}\n")
endforeach()
if(NOT outcome STREQUAL expected_outcome)
    message(FATAL_ERROR "signals: got\n${outcome}expected (signal, temporary file seen, ended by)\n${expected_outcome}")
endif()
file(GLOB left_over "${WORK_DIR}/interrupted*")
if(left_over)
    message(FATAL_ERROR "signals left ${left_over}")
endif()

# The progress written into a pipe that is closed early: SIGPIPE ends the
# run, which leaves nothing behind. The 8 kHz input is long enough to show
# progress.
execute_process(COMMAND sh -c "{ env --default-signal '${RENDER}' demo-8k.wav piped.wav 2>&1; echo $? > status; } | head -c 4 >/dev/null
                               kill -l $(cat status)"
                WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT ${run_timeout}
                OUTPUT_VARIABLE outcome OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB left_over "${WORK_DIR}/piped*")
if(NOT outcome STREQUAL "PIPE" OR left_over)
    message(FATAL_ERROR "progress into a closed pipe: ended by \"${outcome}\", left \"${left_over}\"")
endif()
