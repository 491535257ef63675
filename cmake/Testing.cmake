# One GoogleTest program and its ctest cases, each case a test of its own so
# that ctest runs them side by side:
#
#   rotor_test(NAME PREFIX area SOURCES file... [LIBS lib...] [DEFINES def...]
#              [INCLUDES dir...] [DEPENDS target...] [ROTORCTL] [PRE_TEST]
#              [TIMEOUT seconds] [PROPERTIES name value...])
#
# ROTORCTL: the program runs the real rotorctl and rotorsim, found through
# ROTORCTL_BIN. PRE_TEST: the cases are listed when the tests run, not at
# build time (for programs that cannot run at build time, under a sanitizer
# build for one). Cases are named "area.Suite.Case".
include(GoogleTest)

function(rotor_test name)
  cmake_parse_arguments(T "ROTORCTL;PRE_TEST" "PREFIX;TIMEOUT"
                        "SOURCES;LIBS;DEFINES;INCLUDES;DEPENDS;PROPERTIES" ${ARGN})
  if(NOT T_PREFIX OR NOT T_SOURCES)
    message(FATAL_ERROR "rotor_test(${name}): PREFIX and SOURCES are required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  if(T_ROTORCTL)
    list(APPEND T_DEFINES ROTORCTL_BIN="$<TARGET_FILE:rotorctl>")
    list(APPEND T_DEPENDS rotorctl rotorsim)
  endif()
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  rotor_warnings(${name})

  set(discovery DISCOVERY_TIMEOUT 30)
  if(T_PRE_TEST)
    list(APPEND discovery DISCOVERY_MODE PRE_TEST)
  endif()
  set(properties ${T_PROPERTIES})
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(properties)
    list(PREPEND properties PROPERTIES)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}." ${discovery} ${properties})
endfunction()
