# The Debian package "tokengate": both desktop programs with what the install rules of
# gateway/shell/desktop.cmake place, plus manual pages, copyright and changelog. CPack's DEB
# generator builds it from those same install rules, so `cmake --install` and the package
# never disagree about where a file goes; softtoken, tests and benchmarks have no install
# rules and so stay out. scripts/package drives it; `cpack -G DEB` in any build with the Qt
# shells works too.
if(NOT TARGET tokengate OR NOT TARGET certinstaller)
  return()
endif()

include(GNUInstallDirs)

set(pkg_debian ${CMAKE_CURRENT_LIST_DIR}/debian)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(pkg_docdir ${CMAKE_INSTALL_DATADIR}/doc/tokengate)

# debian/changelog is where Debian keeps a package's version and maintainer, so both are
# read from its newest entry rather than kept a second time here.
file(STRINGS ${pkg_debian}/changelog pkg_changelog)
list(GET pkg_changelog 0 pkg_head)
if(NOT pkg_head MATCHES "^tokengate \\(([^)]+)\\) ")
  message(FATAL_ERROR "${pkg_debian}/changelog: first line is not a 'tokengate (version)' entry")
endif()
set(pkg_version ${CMAKE_MATCH_1})
if(NOT pkg_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${pkg_debian}/changelog names version ${pkg_version}, the project is ${PROJECT_VERSION}: "
                      "add a changelog entry for the project's version")
endif()
foreach(line IN LISTS pkg_changelog)
  if(line MATCHES "^ -- (.+ <[^>]+>)  ")
    set(pkg_maintainer ${CMAKE_MATCH_1})
    break()
  endif()
endforeach()
if(NOT pkg_maintainer)
  message(FATAL_ERROR "${pkg_debian}/changelog: no maintainer line in the newest entry")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg_debian}/changelog)

# Debian wants manual pages and the changelog compressed at the highest level, without a
# time stamp in the gzip header (the package stays reproducible).
set(pkg_pages)
foreach(page tokengate.1 certinstaller.1)
  list(APPEND pkg_pages ${pkg_out}/${page}.gz)
  add_custom_command(OUTPUT ${pkg_out}/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/docs/man/${page}
                             ${pkg_out}/${page}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}
                     VERBATIM)
endforeach()
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}
                   COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${pkg_debian}/changelog
                           ${pkg_out}/changelog.gz
                   DEPENDS ${pkg_debian}/changelog
                   VERBATIM)
add_custom_target(packagedocs ALL DEPENDS ${pkg_pages} ${pkg_out}/changelog.gz)

install(FILES ${pkg_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A native package: its one changelog is changelog.gz (changelog.Debian.gz is for packages
# of someone else's upstream).
install(FILES ${pkg_debian}/copyright ${pkg_out}/changelog.gz DESTINATION ${pkg_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tokengate)
set(CPACK_PACKAGE_VERSION ${pkg_version})
set(CPACK_PACKAGE_CONTACT ${pkg_maintainer})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${pkg_maintainer})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (Qt 6, pcsc-lite, the C++ runtime) come from dpkg-shlibdeps. What the
# linker cannot see is named here: the daemon that owns the readers, and Qt's platform
# plugins, which libqt6gui6 only recommends although neither program starts without one
# (offscreen included).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd, qt6-qpa-plugins")
# xdg-open is how the start page reaches the browser unless $BROWSER names one; Qt's own
# Russian texts (the dialogs' standard buttons) come with the translations package.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pcsc-tools, qt6-wayland")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser gateway and certificate installer for the KARVEX token")
# CPack puts the summary on the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tokengate is a tray program that owns a Corvalent KARVEX USB token through
PC/SC and serves a plain HTTP proxy for the browser on 127.0.0.1:28016. The
remote applications are reached over TLS whose handshake and records run
inside the token, directly or through an HTTPS proxy.

certinstaller is a dialog program that installs certificate and
business-system files from a bundle onto the token, through the gateway.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories the package creates get Debian's modes whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
