# kolven_add_gtest(<target> LABELS <label>... [TIMEOUT <s>] [COST <n>]
#                  [ENVIRONMENT <VAR=value>...] [OFFSCREEN | DESKTOP [MONITORS <n>] | WAYLAND]
#                  [PREFIX <prefix>] [FIXTURE <fixture>] [RESOURCE_LOCK <name>])
#
# OFFSCREEN runs the tests on Qt's offscreen platform. DESKTOP runs each test
# (and the listing of the tests) on a private X server of its own with a real
# window manager, started and ended by tests/desktop/x_world.sh; MONITORS 2
# makes that screen two monitors. WAYLAND runs each test beside a private
# headless Wayland session with XWayland (tests/desktop/wayland_world.sh), as
# that session's user. All three are widget tests: they are compiled with the
# precompiled header of kolven_test_pch.
#
# Registers every GoogleTest case of <target> with CTest and gives each the
# labels, time-out, cost and environment. PREFIX starts each CTest name with
# <prefix>, so that one program can be registered more than once, e.g. in
# several environments. FIXTURE makes every test need that CTest fixture
# (a world its setup test starts); RESOURCE_LOCK keeps the tests that hold
# that name from running at the same time. gtest_discover_tests splits list
# values given in its PROPERTIES (LABELS "a;b" becomes LABELS a plus a
# property named b), so the properties are applied by a script of our own
# that CTest runs after the discovered list is loaded.
include(GoogleTest)

function(kolven_add_gtest target)
  cmake_parse_arguments(arg "OFFSCREEN;DESKTOP;WAYLAND" "TIMEOUT;COST;MONITORS;PREFIX;FIXTURE;RESOURCE_LOCK" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT arg_LABELS)
    message(FATAL_ERROR "kolven_add_gtest(${target}): give at least one label")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(arg_OFFSCREEN)
    list(APPEND arg_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # What the program itself needs, once however often it is registered.
  get_property(registered TARGET ${target} PROPERTY KOLVEN_GTEST_REGISTERED)
  if((arg_OFFSCREEN OR arg_DESKTOP OR arg_WAYLAND) AND NOT registered)
    target_precompile_headers(${target} REUSE_FROM kolven_test_pch)
  endif()
  if(arg_DESKTOP)
    if(NOT arg_MONITORS)
      set(arg_MONITORS 1)
    endif()
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/tests/desktop/x_world.sh --monitors ${arg_MONITORS})
  endif()
  if(arg_WAYLAND)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/desktop/wayland_world.sh)
  endif()
  if(NOT registered AND NOT WIN32)
    # Serial lock files of this test program in a folder of its own.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/private_locks.cpp)
    set_property(TARGET ${target} PROPERTY KOLVEN_GTEST_REGISTERED TRUE)
  endif()
  string(MAKE_C_IDENTIFIER "${arg_PREFIX}" prefix_id)
  set(list_var ${target}${prefix_id}_TESTS)
  # A cross-built program lists its tests when CTest runs (under the emulator), not at build time.
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  else()
    set(discovery)
  endif()
  gtest_discover_tests(${target} TEST_LIST ${list_var} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_TIMEOUT 60 ${discovery})

  set(props "LABELS [==[${arg_LABELS}]==] TIMEOUT ${arg_TIMEOUT}")
  if(arg_COST)
    string(APPEND props " COST ${arg_COST}")
  endif()
  if(arg_ENVIRONMENT)
    string(APPEND props " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  if(arg_FIXTURE)
    string(APPEND props " FIXTURES_REQUIRED ${arg_FIXTURE}")
  endif()
  if(arg_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK ${arg_RESOURCE_LOCK}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}${prefix_id}_properties.cmake)
  file(WRITE ${script}
    "if(${list_var})  # unset while the target is not built\n"
    "  set_tests_properties(\${${list_var}} PROPERTIES ${props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
