# Installation and packages.
#
#   cmake --install BUILD --prefix /usr/local
#       bin/quorvex (stripped), share/man/man1/quorvex.1 and the documents
#       in share/doc/quorvex/ (README.md, LICENSE and the guides of docs/).
#   cpack --config BUILD/CPackConfig.cmake
#       a Debian package from a Linux build, a zip file from the MinGW-w64
#       build (quorvex.exe with the documents beside it, no manual page).

# Who makes the package and where its home is: the one place both are set.
set(QUORVEX_MAINTAINER "quorvex developers <quorvex@example.org>" CACHE STRING
    "Maintainer of the packages (name <address>)")
set(QUORVEX_HOMEPAGE "https://quorvex.example.org/" CACHE STRING "Home page named by the packages")

include(GNUInstallDirs)

# Installing and packaging take the program as built: "install" and
# "package" do not build the whole tree (tests and tools) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The README links its guides as docs/NAME.md; installed, the guides stand
# beside it, so the installed copy links them by name alone.
file(READ ${PROJECT_SOURCE_DIR}/README.md QUORVEX_README)
string(REPLACE "](docs/" "](" QUORVEX_README "${QUORVEX_README}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/README.md CONTENT "${QUORVEX_README}")
file(GLOB QUORVEX_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(QUORVEX_DOCS ${PROJECT_BINARY_DIR}/doc/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${QUORVEX_GUIDES})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # One folder: the program and its documents side by side.
  set(QUORVEX_INSTALL_BINDIR .)
  set(QUORVEX_INSTALL_DOCDIR .)
else()
  set(QUORVEX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUORVEX_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # The manual page, the copyright file and the changelog as Debian keeps
  # them: compressed without a name or time stamp inside, so that two builds
  # give the same bytes.
  find_program(QUORVEX_GZIP gzip REQUIRED)
  mark_as_advanced(QUORVEX_GZIP)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  foreach(plain ${PROJECT_SOURCE_DIR}/docs/quorvex.1 ${PROJECT_BINARY_DIR}/doc/changelog)
    get_filename_component(name ${plain} NAME)
    execute_process(COMMAND ${QUORVEX_GZIP} -9 -n -c ${plain} OUTPUT_FILE ${PROJECT_BINARY_DIR}/doc/${name}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/quorvex.1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/quorvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${QUORVEX_INSTALL_DOCDIR})
endif()

install(TARGETS quorvex RUNTIME DESTINATION ${QUORVEX_INSTALL_BINDIR})
# An installed program carries no debug information.
if(CMAKE_STRIP AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUORVEX_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorvex>\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES ${QUORVEX_DOCS} DESTINATION ${QUORVEX_INSTALL_DOCDIR})

# Packages.
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "the quorvex developers")
set(CPACK_PACKAGE_CONTACT "${QUORVEX_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of XBT reports into NODC text files")
# Long description, one line per line of the Debian control field.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quorvex converts a directory of binary XBT (expendable bathythermograph)"
  "reports into NODC text files: metadata, GTS CRC and the temperature"
  "profile of every probe drop. It can also write one BUFR edition 4"
  "message and one temperature-depth plot per drop and a page with a map"
  "of all drops.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "quorvex-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVEX_HOMEPAGE}")
  # Dependencies from the libraries the program is linked with, as the local
  # package database knows them (no network); plain names without the tool.
  find_program(QUORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(QUORVEX_DPKG_SHLIBDEPS)
  if(QUORVEX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "quorvex-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

include(CPack)
