# The systemd user timer and its service, installed where "systemctl --user"
# finds them for the prefix the install goes to: lib/systemd/user under /usr,
# where Debian packages put user units, and share/systemd/user under any
# other prefix, which the user manager searches below /usr/local and
# ~/.local alike (it never looks in ~/.local/lib/systemd/user).
#
# The service's ExecStart= names the installed program by its full path,
# since systemd looks for a bare name only in /usr/local/bin, /usr/bin and
# /bin, never in ~/.local/bin. "cmake --install --prefix DIR" may install to
# another prefix than the configure named, so the unit directory and the
# service (examples/systemd/spoolsend.service.in) are worked out when
# installing, by install-user-units.cmake.in; the service also goes to the
# installed examples, in place of its template.
# (SPOOLSEND_USER_UNIT_DIR, its older name, held lib/systemd/user for every
# prefix.)
unset(SPOOLSEND_USER_UNIT_DIR CACHE)
set(SPOOLSEND_SYSTEMD_USER_UNIT_DIR "" CACHE STRING
    "Where the systemd user units go, relative to the install prefix (empty: lib/systemd/user under /usr, share/systemd/user elsewhere)")
configure_file(${CMAKE_SOURCE_DIR}/cmake/install-user-units.cmake.in
               ${CMAKE_BINARY_DIR}/install-user-units.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/install-user-units.cmake)
