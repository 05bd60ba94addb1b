# The program installed as a desktop program: the executable in bin/; below share/ its desktop
# entry, its icon at each size the pictures hold, its AppStream metadata and (from tools/refdb)
# the reference databases in share/vantrel-lumo; and a Debian package of that tree
# (cpack -G DEB). The program finds its shipped files in ../share/vantrel-lumo beside bin/.
set(LUMO_DESKTOP_ID com.vantrel.lumo)
# The class of the program's windows (WM_CLASS) is the application name the program gives
# itself; the desktop entry names it so that the task switcher matches the windows to the entry.
set(LUMO_WINDOW_CLASS "Vantrel Lumo")

install(TARGETS vantrel-lumo RUNTIME DESTINATION bin)

# The entry's Exec line names the program where it ends up, which only the install step knows
# (cmake --install --prefix, CPack's packaging prefix).
install(CODE "
  set(LUMO_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/linux/${LUMO_DESKTOP_ID}.desktop.in\")
  set(LUMO_DESKTOP_OUTPUT \"${CMAKE_BINARY_DIR}/desktop/${LUMO_DESKTOP_ID}.desktop\")
  set(LUMO_PROGRAM_NAME \"vantrel-lumo\")
  set(LUMO_WINDOW_CLASS \"${LUMO_WINDOW_CLASS}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/LumoDesktopEntry.cmake\")
")
foreach(size_picture IN ITEMS "64:PictureAppIcon64.png" "128:PictureAppIcon128.png" "256:PictureAppIcon128@2x.png")
  string(REPLACE ":" ";" size_picture "${size_picture}")
  list(GET size_picture 0 size)
  list(GET size_picture 1 picture)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/${picture}
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${LUMO_DESKTOP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/${LUMO_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)

# The Debian package. Its dependencies are the shared libraries the program links (Qt 6 base and
# serial port, QtKeychain, SQLCipher and theirs), found by dpkg-shlibdeps, and what the program
# loads at run time: the Qt platform plugins and libcurl (loaded while transfers run).
set(CPACK_PACKAGE_NAME vantrel-lumo)
set(CPACK_PACKAGE_VENDOR Vantrel)
# The package carries the version the program shows (App::kShortVersion).
file(STRINGS ${CMAKE_SOURCE_DIR}/src/app/shell/App.h version_line REGEX "kShortVersion = QStringLiteral")
if(NOT version_line MATCHES "\"([0-9][0-9.]*)\"")
  message(FATAL_ERROR "The program's version was not found in src/app/shell/App.h")
endif()
set(CPACK_PACKAGE_VERSION ${CMAKE_MATCH_1})
set(CPACK_PACKAGE_CONTACT "Vantrel <lumo-feedback@vantrel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read, record and watch Vantrel electricity meters")
# The package's long description, in lines of Debian's length.
set(CPACK_PACKAGE_DESCRIPTION [[
Vantrel Lumo is a single-user desktop application for people who run Vantrel
electricity meters and the zTower I/O expansion device. It reads the meters on
a schedule, keeps every reading in a local SQLite database, shows them in lists
and dashboards, changes meter settings, watches readings and acts on them, and
produces reports, CSV exports and backups.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.vantrel.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, hicolor-icon-theme, libcurl4")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

# Installs into a temporary DESTDIR, checks and validates the tree and starts the installed program.
if(LUMO_BUILD_TESTS)
  add_test(NAME InstalledProgram
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/install/installed_program.py ${CMAKE_BINARY_DIR}
            ${CMAKE_COMMAND})
  set_tests_properties(InstalledProgram PROPERTIES TIMEOUT 240)
endif()
