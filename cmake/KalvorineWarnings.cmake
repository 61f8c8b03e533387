# Strict warnings on our own sources only: JUCE's headers trip some of them.
function(kv_strict_warnings)
    foreach(src IN LISTS ARGN)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -Wall -Wextra -Wshadow -Woverloaded-virtual)
    endforeach()
endfunction()
