# Rewrites the scale points of the LV2 bundle's dsp.ttl as the values the
# parameters take: JUCE's generator writes them normalised (0, 0.5, 1 for a
# choice of three) beside a range in the parameter's own values (0..2), so a
# host offering them as a menu would pick the wrong choice.
#
# usage: cmake -DTTL=path/to/dsp.ttl -P Lv2ScalePoints.cmake
#
# Scale point i of n goes to minimum + i. Every discrete parameter (choice,
# integer, on/off) steps by one through its range; another kind stops the
# build rather than ship values a host would misread. Running it again on its
# own output changes nothing.
cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints: no file ${TTL}")
endif()

# Cuts `text` before the first `marker`: `before` gets what precedes it and
# `after` the rest, marker first. Without the marker `found` is false and
# neither is set.
function(cut_before text marker before after found)
    string(FIND "${text}" "${marker}" at)
    set(${found} FALSE PARENT_SCOPE)

    if(NOT at EQUAL -1)
        string(SUBSTRING "${text}" 0 ${at} head)
        string(SUBSTRING "${text}" ${at} -1 tail)
        set(${before} "${head}" PARENT_SCOPE)
        set(${after} "${tail}" PARENT_SCOPE)
        set(${found} TRUE PARENT_SCOPE)
    endif()
endfunction()

file(READ "${TTL}" rest)
set(result "")
set(number "(-?[0-9]+)(\\.0*)?")

while(TRUE)
    cut_before("${rest}" "\tlv2:scalePoint " head rest found)

    if(NOT found)
        break()
    endif()

    # The parameter's range closes the text before its scale points.
    if(NOT head MATCHES "lv2:minimum ${number} ;\n\tlv2:maximum ${number}[\t ]*;\n\tlv2:portProperty [^\n]*\n$")
        message(FATAL_ERROR "Lv2ScalePoints: scale points without a whole-number range before them in ${TTL}")
    endif()

    math(EXPR minimum "${CMAKE_MATCH_1}")
    math(EXPR maximum "${CMAKE_MATCH_3}")
    string(APPEND result "${head}")

    # The scale points end with the parameter's statement.
    cut_before("${rest}" "] .\n" points rest found)

    if(NOT found)
        message(FATAL_ERROR "Lv2ScalePoints: unterminated scale points in ${TTL}")
    endif()

    set(index 0)

    while(TRUE)
        cut_before("${points}" "rdf:value " before points found)

        if(NOT found)
            break()
        endif()

        # The old value runs up to the " ;" that ends it.
        cut_before("${points}" " ;" old points found)

        if(NOT found)
            message(FATAL_ERROR "Lv2ScalePoints: unterminated scale point value in ${TTL}")
        endif()

        math(EXPR value "${minimum} + ${index}")
        string(APPEND result "${before}rdf:value ${value}")
        math(EXPR index "${index} + 1")
    endwhile()

    math(EXPR steps "${maximum} - ${minimum} + 1")

    if(NOT index EQUAL steps)
        message(FATAL_ERROR "Lv2ScalePoints: ${index} scale points for the range ${minimum}..${maximum} in ${TTL}")
    endif()

    string(APPEND result "${points}")
endwhile()

string(APPEND result "${rest}")
file(WRITE "${TTL}" "${result}")
