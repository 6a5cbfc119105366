# Runs at install time, after the desktop entry is copied: its Exec line names the installed binary
# by its absolute path, so that the menu and a browser's tavren:// hand-off start it whether or not
# the prefix's bin folder is on PATH (~/.local/bin is not, on a fresh account, until the next
# login). TAVREN_DESKTOP_ENTRY and TAVREN_INSTALLED_BINARY are relative to the install prefix or
# absolute.
foreach(name TAVREN_DESKTOP_ENTRY TAVREN_INSTALLED_BINARY)
    if(NOT IS_ABSOLUTE "${${name}}")
        set(${name} "${CMAKE_INSTALL_PREFIX}/${${name}}")
    endif()
endforeach()
set(entry "$ENV{DESTDIR}${TAVREN_DESKTOP_ENTRY}")

# An Exec argument is quoted when it holds anything but plain characters; inside the quotes ", `,
# $ and \ are escaped, each backslash is doubled again by the string value's own escaping, and a
# literal % is written %% (scripts/register-desktop-entry.sh quotes the same way).
if(TAVREN_INSTALLED_BINARY MATCHES "^[A-Za-z0-9_./+,:@=-]+$")
    set(exec "${TAVREN_INSTALLED_BINARY}")
else()
    set(quoted "${TAVREN_INSTALLED_BINARY}")
    foreach(char "\\" "\"" "`" "$")
        string(REPLACE "${char}" "\\${char}" quoted "${quoted}")
    endforeach()
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(exec "\"${quoted}\"")
endif()

file(READ "${entry}" content)
set(template_line "\nExec=tavren %u\n")
string(FIND "${content}" "${template_line}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${entry} has no line \"Exec=tavren %u\"")
endif()
string(REPLACE "${template_line}" "\nExec=${exec} %u\n" content "${content}")
file(WRITE "${entry}" "${content}")
