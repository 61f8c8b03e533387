# Writes the editor's layout header from the deck layout table:
#   cmake -DTABLE=<table.csv> -DHEADER=<header.h> -P DeckLayoutHeader.cmake
# The numbers become float literals spelled as in the table, so the editor's
# fractions are exactly the table's.

file(STRINGS "${TABLE}" lines)
get_filename_component(table_name "${TABLE}" NAME)
set(rows "")

foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "widget,x,y,w,h")
        continue()
    endif()

    string(REPLACE "," ";" fields "${line}")
    list(LENGTH fields count)
    list(POP_FRONT fields widget)
    set(numbers_ok TRUE)

    foreach(number IN LISTS fields)
        if(NOT number MATCHES "^[0-9]*\\.[0-9]+$")
            set(numbers_ok FALSE)
        endif()
    endforeach()

    if(NOT count EQUAL 5 OR NOT numbers_ok OR NOT widget MATCHES "^[A-Za-z_][A-Za-z0-9_]*(\\[[0-9]+\\])?$")
        message(FATAL_ERROR "${table_name}: a row is widget,x,y,w,h with fractions like 0.25, not \"${line}\"")
    endif()

    list(JOIN fields "f, " numbers)
    string(APPEND rows " \\\n    PLACE (${widget}, ${numbers}f)")
endforeach()

file(CONFIGURE OUTPUT "${HEADER}" @ONLY CONTENT
"// Written by the build from ${table_name}: edit the table, not this file.
#pragma once

// KV_DECK_LAYOUT (PLACE) expands to PLACE (widget, x, y, w, h) for each row of
// the table: the editor's member and its rectangle as fractions of the window.
#define KV_DECK_LAYOUT(PLACE)${rows}
")
