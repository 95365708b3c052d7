# Builds with debug info carry line tables only (-g1): enough for backtraces
# and the sanitizers' reports, and up to a quarter quicker to compile than
# full debug info. KOLVEN_FULL_DEBUG_INFO=ON brings variables and types
# back for a debugger.
option(KOLVEN_FULL_DEBUG_INFO "Full debug info (variables, types) instead of line tables" OFF)
if(NOT KOLVEN_FULL_DEBUG_INFO)
  # Comes after the build type's -g on the command line, so it wins.
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()
