# What KolvenWeb needs on Windows, for web/CMakeLists.txt:
# kolven_boost_win32: Boost.Beast and Asio, header only, from Debian's Boost
#   through a folder that holds only a link to it (never all of /usr/include,
#   whose C library headers are not MinGW's), with Winsock.
# kolven_sodium_win32: libsodium cross-built from Debian's source by
#   scripts/build_windows.sh into KOLVEN_SODIUM_WIN32 (an install prefix);
#   without it KolvenWeb.exe is left out.
set(boost_link_dir ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_link_dir})
if(NOT EXISTS ${boost_link_dir}/boost)
  file(CREATE_LINK /usr/include/boost ${boost_link_dir}/boost SYMBOLIC)
endif()
add_library(kolven_boost_win32 INTERFACE)
target_include_directories(kolven_boost_win32 SYSTEM INTERFACE ${boost_link_dir})
target_link_libraries(kolven_boost_win32 INTERFACE ws2_32 mswsock)
# Asio wants to know the Windows version it builds for: Windows 10.
target_compile_definitions(kolven_boost_win32 INTERFACE _WIN32_WINNT=0x0A00)

set(KOLVEN_SODIUM_WIN32 "${PROJECT_SOURCE_DIR}/build/windows-deps/libsodium" CACHE PATH
    "libsodium for Windows (install prefix), built by scripts/build_windows.sh")
if(EXISTS ${KOLVEN_SODIUM_WIN32}/lib/libsodium.a)
  add_library(kolven_sodium_win32 STATIC IMPORTED)
  set_target_properties(kolven_sodium_win32 PROPERTIES
    IMPORTED_LOCATION ${KOLVEN_SODIUM_WIN32}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${KOLVEN_SODIUM_WIN32}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
else()
  message(STATUS "KolvenWeb.exe left out: no libsodium for Windows in ${KOLVEN_SODIUM_WIN32}")
endif()
