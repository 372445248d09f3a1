# What `cmake --install` puts where, and the Debian package CPack builds
# from it. Included after every program target, so that the runner is
# installed when its target exists. Test programs, tools and the fake engine
# are not installed.
#
#   cmake --build build --target quorvel-installed
#   cmake --install build --prefix /tmp/q      # a trial install
#   cpack --config build/CPackConfig.cmake     # quorvel_<version>_amd64.deb
#
# scripts/package.sh does the whole round from a clean clone.

include(GNUInstallDirs)

# `install` and CPack's `preinstall` would otherwise build the whole tree,
# tests included, before a package of two programs can be made.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)
set(QUORVEL_APP_ID org.example.quorvel)

# Builds everything the install copies, and nothing else:
#   cmake --build build --target quorvel-installed
add_custom_target(quorvel-installed)
install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(quorvel-installed quorvel)
if(TARGET quorvel-cli)
  install(TARGETS quorvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(quorvel-installed quorvel-cli)
endif()

# Files that carry the version are generated, so that it is written once.
set(generated ${CMAKE_BINARY_DIR}/generated/data)
configure_file(${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.metainfo.xml.in
               ${generated}/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${generated}/changelog @ONLY)

# Debian wants manual pages and changelogs compressed, without a time stamp
# in the gzip header so that the package is reproducible.
configure_file(${CMAKE_SOURCE_DIR}/man/quorvel.1 ${generated}/quorvel.1 COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/man/quorvel-cli.1 ${generated}/quorvel-cli.1 COPYONLY)
set(quorvel_compressed)
foreach(name quorvel.1 quorvel-cli.1 changelog)
  add_custom_command(OUTPUT ${generated}/${name}.gz
                     COMMAND gzip -9nkf ${generated}/${name}
                     DEPENDS ${generated}/${name}
                     VERBATIM)
  list(APPEND quorvel_compressed ${generated}/${name}.gz)
endforeach()
add_custom_target(quorvel-data ALL DEPENDS ${quorvel_compressed})
add_dependencies(quorvel-installed quorvel-data)

install(FILES ${generated}/quorvel.1.gz ${generated}/quorvel-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/${QUORVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${generated}/${QUORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quorvel-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorvel.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/quorvel-cli
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${generated}/changelog.gz
        DESTINATION ${QUORVEL_DOC_DIR})
# The Slurm job scripts, for runs of quorvel-cli on a cluster.
if(EXISTS ${CMAKE_SOURCE_DIR}/scripts/slurm)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/scripts/slurm/
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorvel/slurm
          USE_SOURCE_PERMISSIONS
          FILES_MATCHING PATTERN "*.sh")
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel-dev@lists.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "let chess engines play each other")
# The long description, wrapped as Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps those programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the libraries; the window also needs Qt's platform
# plugins, which nothing links, and the fonts it draws with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fairymax, phalanx, polyglot, stockfish")
include(CPack)
