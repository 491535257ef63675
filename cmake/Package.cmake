# The Debian package, made by CPack from the install rules (scripts/package).
# CPack rather than debhelper: the install rules are the single description
# of the layout, and dpkg-shlibdeps still computes Depends from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rotorlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "${ROTORLINK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "antenna-rotator controller library, console and tools")
set(CPACK_PACKAGE_DESCRIPTION
"rotorlink drives an azimuth/elevation antenna-rotator controller over a
serial port or TCP. The package holds rotorlink.so, a shared library with a
plain C interface, with its header and pkg-config and CMake files for hosts
that load or link it; rotorpanel, a Qt desktop console offering every
function of the library; rotorctl, a command-line tool and a tracking bridge
that speaks the rotctld protocol, with a systemd unit to run the bridge as a
service; and rotorsim, a controller simulator for working without hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rotorctl's own library is in the package, in a folder ldconfig does not know.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_INSTALL_FULL_LIBDIR}/rotorlink)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
include(CPack)
