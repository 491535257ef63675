# What `cmake --install` puts where, and the Debian packages that
# scripts/package makes from it (CPack), one per install component:
#   runtime -> rotorlink      the library, rotorctl, rotorsim, their man pages,
#                             the unit, the completion (no Qt)
#   console -> rotorpanel     the console, its desktop entry, icon, man page
#   dev     -> rotorlink-dev  header, pkg-config and CMake package files
# Linux layout:
#   bin/                      rotorctl, rotorsim, rotorpanel -> the console below
#   lib/<multiarch>/rotorlink/ rotorlink.so (runtime) and rotorpanel (console):
#                             the console loads the library from its own
#                             directory, so both packages share the folder
#   include/, lib/<multiarch>/pkgconfig/, lib/<multiarch>/cmake/rotorlink/
#   share/man, share/applications, share/icons, share/bash-completion,
#   lib/systemd/system, share/doc/<package>
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ROTORLINK_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/rotorlink)
set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(ROTORLINK_SONAME rotorlink.so.${PROJECT_VERSION_MAJOR})
set(ROTORLINK_MAINTAINER "The rotorlink project <rotorlink@users.noreply.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

# Versioned soname for hosts linked at build time; "rotorlink.so", the name
# the console and dlopen hosts use, is the link beside it.
set_target_properties(rotorlink PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})

# rotorctl finds the library relative to itself, so any prefix (and a
# DESTDIR staging) works.
file(RELATIVE_PATH bin_to_pkglib ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/rotorlink)
set_target_properties(rotorctl PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_pkglib}")

install(TARGETS rotorctl rotorsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS rotorpanel RUNTIME DESTINATION ${ROTORLINK_PKGLIBDIR} COMPONENT console)
# "rotorlink.so" is what the console loads, so the link is part of the
# runtime package, not of -dev.
install(TARGETS rotorlink EXPORT rotorlinkTargets
        LIBRARY DESTINATION ${ROTORLINK_PKGLIBDIR} COMPONENT runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/rotorlink/include/rotorlink.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The console resolves /proc/self/exe, so a symlink in bin/ still loads the
# library from the private folder.
file(MAKE_DIRECTORY ${packaging_out})
file(CREATE_LINK ${bin_to_pkglib}/rotorpanel ${packaging_out}/rotorpanel SYMBOLIC)
install(FILES ${packaging_out}/rotorpanel DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)

# pkg-config and CMake package files.
configure_file(${packaging_src}/pkgconfig/rotorlink.pc.in ${packaging_out}/rotorlink.pc @ONLY)
install(FILES ${packaging_out}/rotorlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rotorlink)
configure_package_config_file(${packaging_src}/cmake/rotorlinkConfig.cmake.in
  ${packaging_out}/rotorlinkConfig.cmake
  INSTALL_DESTINATION ${cmake_package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR ROTORLINK_PKGLIBDIR)
write_basic_package_version_file(${packaging_out}/rotorlinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${packaging_out}/rotorlinkConfig.cmake ${packaging_out}/rotorlinkConfigVersion.cmake
        DESTINATION ${cmake_package_dir} COMPONENT dev)
# rotorlink::rotorlink: the real target as installed (location, soname,
# include folder), written by CMake.
install(EXPORT rotorlinkTargets NAMESPACE rotorlink:: DESTINATION ${cmake_package_dir} COMPONENT dev)

# Man pages, the changelog and the README, compressed as Debian wants them.
set(compressed)
foreach(page rotorctl.1 rotorsim.1 rotorpanel.1)
  configure_file(${packaging_src}/man/${page} ${packaging_out}/${page} @ONLY)
  list(APPEND compressed ${page})
endforeach()
configure_file(${packaging_src}/debian/changelog ${packaging_out}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${packaging_out}/README.md COPYONLY)
list(APPEND compressed changelog README.md)
set(compressed_out)
foreach(name ${compressed})
  add_custom_command(OUTPUT ${packaging_out}/${name}.gz
    COMMAND gzip -9nf -k ${name}
    DEPENDS ${packaging_out}/${name}
    WORKING_DIRECTORY ${packaging_out} VERBATIM)
  list(APPEND compressed_out ${packaging_out}/${name}.gz)
endforeach()
add_custom_target(rotorlink_packaging_files ALL DEPENDS ${compressed_out})
install(FILES ${packaging_out}/rotorctl.1.gz ${packaging_out}/rotorsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${packaging_out}/rotorpanel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)

# The bridge as a systemd service, one instance per /etc/rotorctl/NAME.conf.
configure_file(${packaging_src}/systemd/rotorctl-serve@.service.in
               ${packaging_out}/rotorctl-serve@.service @ONLY)
install(FILES ${packaging_out}/rotorctl-serve@.service DESTINATION lib/systemd/system COMPONENT runtime)

# Bash completion, written from rotorctl's command table by a program built
# here and run at build time (never installed).
add_executable(rotorctl_make_completion ${packaging_src}/completion/make_completion.cpp)
target_link_libraries(rotorctl_make_completion PRIVATE rotorctl_cli)
rotor_warnings(rotorctl_make_completion)
add_custom_command(OUTPUT ${packaging_out}/rotorctl.bash
  COMMAND rotorctl_make_completion > ${packaging_out}/rotorctl.bash
  DEPENDS rotorctl_make_completion VERBATIM)
add_custom_target(rotorctl_completion ALL DEPENDS ${packaging_out}/rotorctl.bash)
install(FILES ${packaging_out}/rotorctl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rotorctl COMPONENT runtime)

install(FILES ${packaging_src}/desktop/rotorpanel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT console)
install(FILES ${packaging_src}/desktop/rotorpanel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT console)

# Each package's own documentation folder: the copyright and changelog
# Debian asks for, and the README.
foreach(pair runtime:rotorlink console:rotorpanel dev:rotorlink-dev)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${packaging_src}/debian/copyright ${packaging_out}/changelog.gz ${packaging_out}/README.md.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${packaging_src}/systemd/shack.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rotorlink/examples COMPONENT runtime)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
