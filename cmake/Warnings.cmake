# Warnings are set per target, never globally.
option(ROTOR_WERROR "Treat compiler warnings as errors" OFF)

function(rotor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(ROTOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
