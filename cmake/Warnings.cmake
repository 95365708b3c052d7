# Warnings for every target of the project (not for third-party headers).
function(kolven_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()
