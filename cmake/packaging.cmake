# The installed program and its Debian package.
#
# The program looks for its skins, Help.txt and config.ini beside its executable
# (/proc/self/exe), so everything it ships goes into one program folder; bin/ only holds a
# link to the executable there. Only the shipped targets are installed, never the tests,
# benchmarks, fuzzers or build tools that share bin/ in the build tree.

include(GNUInstallDirs)

set(M3Q_INSTALL_PROGRAM_DIR "lib/m3q27-config"
    CACHE STRING "Program folder, relative to the installation prefix")
set(M3Q_PACKAGE_MAINTAINER "M3Q27 configuration tool maintainers <m3q27-config@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS m3q27-config dtu-sim RUNTIME DESTINATION ${M3Q_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${M3Q_PROGRAM_DIR}/skin DESTINATION ${M3Q_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${M3Q_PROGRAM_DIR}/dtu-sim-data DESTINATION ${M3Q_INSTALL_PROGRAM_DIR})
install(FILES ${M3Q_PROGRAM_DIR}/Help.txt DESTINATION ${M3Q_INSTALL_PROGRAM_DIR})

# A relative link, so the tree can be moved or unpacked under another root.
file(RELATIVE_PATH M3Q_LINK_TARGET /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${M3Q_INSTALL_PROGRAM_DIR}/m3q27-config)
set(M3Q_LINK ${CMAKE_BINARY_DIR}/packaging/bin/m3q27-config)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ${M3Q_LINK_TARGET} ${M3Q_LINK} SYMBOLIC)
install(FILES ${M3Q_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The skin build draws the icon at 64 x 64; both skin folders hold the same picture.
install(FILES ${M3Q_PROGRAM_DIR}/skin/M3Q27conifgENRes/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME m3q27-config.png)

# A scalable icon for the menus and software centres, and what the software centres show.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/m3q27-config.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/m3q27-config.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME org.example.m3q27_config.metainfo.xml)

# The manual pages, the copyright file and the changelog, compressed as Debian keeps them
# (gzip -9n: the same bytes on every build).
set(M3Q_COMPRESSED_DOCS)
foreach(doc m3q27-config.1 dtu-sim.1 changelog)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/${doc}
            ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${doc}
    VERBATIM)
  list(APPEND M3Q_COMPRESSED_DOCS ${compressed})
endforeach()
add_custom_target(packaging-docs ALL DEPENDS ${M3Q_COMPRESSED_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/packaging/m3q27-config.1.gz
              ${CMAKE_BINARY_DIR}/packaging/dtu-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/m3q27-config)

# The menu entry names the program folder, which is only known at installation time (cpack
# installs under its own prefix).
install(CODE "
  set(M3Q_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/m3q27-config\")
  set(M3Q_DESKTOP_PATH \"\${CMAKE_INSTALL_PREFIX}/${M3Q_INSTALL_PROGRAM_DIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/m3q27-config.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/m3q27-config.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/m3q27-config.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME m3q27-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "M3Q27 configuration tool")
set(CPACK_PACKAGE_CONTACT "${M3Q_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the M3Q27 cellular data terminal")
# Package tools show the long description as it is written: short lines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Reads all parameters of an M3Q27 cellular serial-to-network terminal over a\n"
  "serial port, shows them on tabbed forms and writes back what was changed, one\n"
  "confirmed command per parameter, with a log of every byte sent and received.\n"
  "English and Chinese user interface.\n"
  "\n"
  "Includes dtu-sim, a terminal simulator on a pseudo-terminal, for trying the\n"
  "program without a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${M3Q_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a CJK font every Chinese label is a box, and without Qt's catalogues its own
# buttons and file dialogs stay English in the Chinese window. The station's ledger needs Qt's
# SQLite driver, a plugin that the shared libraries' dependencies do not name; the PostgreSQL
# driver is for a ledger shared by several stations. The shared libraries' packages are added
# to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libqt6sql6-psql)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
