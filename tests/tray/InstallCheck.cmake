# Installs the build into a scratch prefix and checks that the executable, the icon and the
# menu entry arrive, and that the entry names them.
set(prefix "${BINARY_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/netvigil share/icons/hicolor/scalable/apps/netvigil.svg
        share/applications/netvigil.desktop)
    if(NOT EXISTS "${prefix}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
file(READ "${prefix}/share/applications/netvigil.desktop" entry)
if(NOT entry MATCHES "\nExec=netvigil\n" OR NOT entry MATCHES "\nIcon=netvigil\n")
    message(FATAL_ERROR "the menu entry does not name the program and its icon")
endif()
file(REMOVE_RECURSE "${prefix}")
