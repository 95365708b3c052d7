# Warnings for every target of the project (not for third-party headers).
function(kolven_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()

# Libraries without widgets also check every narrowing conversion: they
# handle bytes, counters and rates, where a silent conversion is a fault.
function(kolven_conversion_warnings target)
  target_compile_options(${target} PRIVATE -Wconversion)
endfunction()

# Warnings are errors where asked (CI), so a new warning cannot land.
option(KOLVEN_WERROR "Treat compiler warnings as errors" OFF)
if(KOLVEN_WERROR)
  add_compile_options(-Werror)
endif()

# moc for a target that declares Qt objects; the others skip it.
function(kolven_moc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()
