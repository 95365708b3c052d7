# Compile through ccache where it is installed: the normal and the sanitizer
# build, and rebuilds after small changes, reuse what was compiled before.
# Paths are taken relative to the source folder, so another clone of the
# same sources reuses the cache as well. The sloppiness lets the cache take
# the sources compiled with the tests' precompiled header.
find_program(KOLVEN_CCACHE ccache)
if(KOLVEN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros ${KOLVEN_CCACHE})
endif()
