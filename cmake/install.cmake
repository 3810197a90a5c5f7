# Installation and packages.
#
#   cmake --install BUILD --prefix /usr/local
#       bin/quorvex, share/man/man1/quorvex.1 and the documents in
#       share/doc/quorvex/ (README.md, LICENSE, nodc-format.md, bufr.md,
#       netcdf.md).
#   cpack --config BUILD/CPackConfig.cmake
#       a Debian package from a Linux build, a zip file from the MinGW-w64
#       build (quorvex.exe with the documents beside it, no manual page).

include(GNUInstallDirs)

# Installing and packaging take the program as built: "install" and
# "package" do not build the whole tree (tests and tools) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUORVEX_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/docs/nodc-format.md)
# The guides to the BUFR messages and the netCDF files, when the tree has them.
foreach(guide bufr.md netcdf.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${guide})
    list(APPEND QUORVEX_DOCS ${PROJECT_SOURCE_DIR}/docs/${guide})
  endif()
endforeach()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # One folder: the program and its documents side by side.
  set(QUORVEX_INSTALL_BINDIR .)
  set(QUORVEX_INSTALL_DOCDIR .)
else()
  set(QUORVEX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUORVEX_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/quorvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS quorvex RUNTIME DESTINATION ${QUORVEX_INSTALL_BINDIR})
install(FILES ${QUORVEX_DOCS} DESTINATION ${QUORVEX_INSTALL_DOCDIR})

# Packages.
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "the quorvex developers")
set(CPACK_PACKAGE_CONTACT "quorvex developers <quorvex@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of XBT reports into NODC text files")
# Long description, one line per line of the Debian control field.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quorvex converts a directory of binary XBT (expendable bathythermograph)"
  "reports into NODC text files: metadata, GTS CRC and the temperature"
  "profile of every probe drop. It can also write one BUFR edition 4"
  "message, one temperature-depth plot and one CF netCDF file per drop and"
  "a page with a map of all drops.")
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
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quorvex developers <quorvex@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvex.example.org/")
  # Dependencies from the libraries the program is linked with, as the local
  # package database knows them (no network); plain names without the tool.
  find_program(QUORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(QUORVEX_DPKG_SHLIBDEPS)
  if(QUORVEX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libnetcdf19")
  endif()
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "quorvex-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

include(CPack)
