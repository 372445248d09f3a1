# Strict warnings on our own code; -Werror in Debug builds (and on request).
function(quorvel_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
    $<$<OR:$<CONFIG:Debug>,$<BOOL:${QUORVEL_WERROR}>>:-Werror>)
endfunction()
