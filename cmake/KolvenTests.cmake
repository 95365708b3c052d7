# kolven_add_gtest(<target> LABELS <label>... [TIMEOUT <s>] [COST <n>]
#                  [ENVIRONMENT <VAR=value>...] [OFFSCREEN])
#
# Registers every GoogleTest case of <target> with CTest and gives each the
# labels, time-out, cost and environment. gtest_discover_tests splits list
# values given in its PROPERTIES (LABELS "a;b" becomes LABELS a plus a
# property named b), so the properties are applied by a script of our own
# that CTest runs after the discovered list is loaded.
include(GoogleTest)

function(kolven_add_gtest target)
  cmake_parse_arguments(arg "OFFSCREEN" "TIMEOUT;COST" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT arg_LABELS)
    message(FATAL_ERROR "kolven_add_gtest(${target}): give at least one label")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(arg_OFFSCREEN)
    list(APPEND arg_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  set(list_var ${target}_TESTS)
  gtest_discover_tests(${target} TEST_LIST ${list_var} DISCOVERY_TIMEOUT 60)

  set(props "LABELS [==[${arg_LABELS}]==] TIMEOUT ${arg_TIMEOUT}")
  if(arg_COST)
    string(APPEND props " COST ${arg_COST}")
  endif()
  if(arg_ENVIRONMENT)
    string(APPEND props " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "if(${list_var})  # unset while the target is not built\n"
    "  set_tests_properties(\${${list_var}} PROPERTIES ${props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
