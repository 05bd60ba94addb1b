# Run at install time (cmake -P style, from the install script): writes the desktop entry for the
# program as installed under CMAKE_INSTALL_PREFIX and installs it into share/applications.
# In: LUMO_DESKTOP_TEMPLATE, LUMO_DESKTOP_OUTPUT (a file in the build folder), LUMO_PROGRAM_NAME,
#     LUMO_WINDOW_CLASS.
set(program "${CMAKE_INSTALL_PREFIX}/bin/${LUMO_PROGRAM_NAME}")
# An Exec argument with a reserved character is quoted, with ", `, $ and \ escaped inside the
# quotes and the backslashes escaped once more for the desktop file's string value.
if(program MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "`" "\\`" program "${program}")
  string(REPLACE "$" "\\$" program "${program}")
  string(REPLACE "\\" "\\\\" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "%" "%%" LUMO_DESKTOP_EXEC "${program}")
configure_file("${LUMO_DESKTOP_TEMPLATE}" "${LUMO_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${LUMO_DESKTOP_OUTPUT}")
