# Warnings are set per target, never globally.
option(ROTOR_WERROR "Treat compiler warnings as errors" OFF)

function(rotor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  # GCC 12 at -O2 and above warns of overlapping copies inside
  # std::string's own concatenation ("x" + std::string(...)), which cannot
  # overlap (GCC bug 105651); the Release builds stopped on it again and
  # again, each time in new code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  if(ROTOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
