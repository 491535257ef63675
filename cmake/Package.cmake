# The Debian packages, made by CPack from the install rules (scripts/package):
# one per install component, so a headless bridge does not pull in a desktop.
# CPack rather than debhelper: the install rules are the single description
# of the layout, and dpkg-shlibdeps still computes Depends from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rotorlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "${ROTORLINK_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime console dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE rotorlink)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rotorctl's own library is in the runtime package, in a folder ldconfig
# does not know.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_INSTALL_FULL_LIBDIR}/rotorlink)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The console and the development files go with exactly this library.
set(same_library "rotorlink (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME rotorlink)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"antenna-rotator controller library and command-line tools
rotorlink drives an azimuth/elevation antenna-rotator controller over a
serial port or TCP. The package holds rotorlink.so, a shared library with a
plain C interface; rotorctl, a command-line tool and a tracking bridge that
speaks the rotctld protocol and can serve a token-protected web console for
any browser, with a systemd unit to run the bridge as a service; and
rotorsim, a controller simulator for working without hardware.
It needs no desktop: the console is in the rotorpanel package.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS bash-completion)
# Peers of the bridge: Hamlib's rotctl as a client, a satellite tracker.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "rotorpanel, libhamlib-utils, gpredict")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME rotorpanel)
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION
"desktop console for antenna-rotator controllers
rotorpanel is a Qt desktop console offering every function of rotorlink.so,
the library that drives an azimuth/elevation antenna-rotator controller over
a serial port or TCP: link, logon, angles, the controller's and the rotors'
configuration. It loads the library from its own folder.")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "${same_library}")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME rotorlink-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"antenna-rotator controller library - development files
The C header of rotorlink.so, the library that drives an azimuth/elevation
antenna-rotator controller over a serial port or TCP, with pkg-config and
CMake package files for hosts that load it with dlopen or link it.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${same_library}")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "pkgconf | pkg-config, cmake")
include(CPack)
