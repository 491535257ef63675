# The list of rotorlink's exports (rotorlink/exports.txt: "ORDINAL NAME" a
# line) and what is made from it: the .def file of rotorlink.dll and the
# tests' X-macro table. Reconfigures when the list changes.
set(ROTORLINK_EXPORT_LIST ${PROJECT_SOURCE_DIR}/rotorlink/exports.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ROTORLINK_EXPORT_LIST})

# rotor_exports(OUT): OUT gets "ORDINAL;NAME;ORDINAL;NAME;...".
function(rotor_exports out)
  file(STRINGS ${ROTORLINK_EXPORT_LIST} lines REGEX "^[^#]")
  set(pairs)
  set(seen)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9]+) (azel_[a-z_]+)$")
      message(FATAL_ERROR "${ROTORLINK_EXPORT_LIST}: not \"ORDINAL NAME\": ${line}")
    endif()
    if(CMAKE_MATCH_1 IN_LIST seen OR CMAKE_MATCH_2 IN_LIST seen)
      message(FATAL_ERROR "${ROTORLINK_EXPORT_LIST}: ordinal or name twice: ${line}")
    endif()
    list(APPEND seen ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    list(APPEND pairs ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(${out} ${pairs} PARENT_SCOPE)
endfunction()

# rotor_write_def(FILE): the module-definition file, every name at its
# ordinal and nothing else.
function(rotor_write_def file)
  rotor_exports(pairs)
  set(text "; Exports of rotorlink.dll, made from rotorlink/exports.txt: the functions by\n; name, each at its fixed ordinal, and nothing else.\nLIBRARY rotorlink.dll\nEXPORTS\n")
  while(pairs)
    list(POP_FRONT pairs ordinal name)
    string(APPEND text "    ${name} @${ordinal}\n")
  endwhile()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# rotor_write_exports_header(FILE): ROTORLINK_EXPORTS(X) calls X(name,
# ordinal) for every export, the name without its azel_ prefix.
function(rotor_write_exports_header file)
  rotor_exports(pairs)
  set(rows)
  while(pairs)
    list(POP_FRONT pairs ordinal name)
    string(REGEX REPLACE "^azel_" "" name ${name})
    string(APPEND rows " \\\n    X(${name}, ${ordinal})")
  endwhile()
  file(CONFIGURE OUTPUT ${file} CONTENT
"// Every function rotorlink exports, without its azel_ prefix, with its
// ordinal in the Windows DLL. Made from rotorlink/exports.txt.
#ifndef TESTS_SUPPORT_EXPORTS_H
#define TESTS_SUPPORT_EXPORTS_H

#define ROTORLINK_EXPORTS(X)${rows}

#endif
" @ONLY)
endfunction()

# The header declares exactly the listed functions (a new export needs its
# line in the list, or the DLL would not have it).
function(rotor_check_exports_header)
  set(header ${PROJECT_SOURCE_DIR}/rotorlink/include/rotorlink.h)
  file(STRINGS ${header} decls REGEX "^AZEL_API ")
  set(declared)
  foreach(decl IN LISTS decls)
    if(decl MATCHES " (azel_[a-z_]+)\\(")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
  rotor_exports(pairs)
  set(listed)
  while(pairs)
    list(POP_FRONT pairs ordinal name)
    list(APPEND listed ${name})
  endwhile()
  list(SORT declared)
  list(SORT listed)
  if(NOT declared STREQUAL listed)
    message(FATAL_ERROR "rotorlink.h declares ${declared}\nbut ${ROTORLINK_EXPORT_LIST} lists ${listed}")
  endif()
endfunction()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/rotorlink/include/rotorlink.h)
rotor_check_exports_header()
