# Builds the Debian package with cpack, checks it with lintian (no errors) where lintian is
# installed, unpacks it with dpkg-deb -x and runs the unpacked netvigild --version.
set(out "${BINARY_DIR}/package-check")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND cpack -G DEB -B "${out}" WORKING_DIRECTORY "${BINARY_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs "${out}/*.deb")
list(LENGTH debs n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 1)
    message(FATAL_ERROR "cpack -G DEB failed (${rc}):\n${log}")
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
    execute_process(COMMAND "${LINTIAN}" --tag-display-limit 0 "${debs}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE tags ERROR_VARIABLE tags)
    if(tags MATCHES "(^|\n)E: ")
        message(FATAL_ERROR "lintian reports errors:\n${tags}")
    endif()
    message(STATUS "lintian:\n${tags}")
endif()

set(root "${out}/root")
execute_process(COMMAND dpkg-deb -x "${debs}" "${root}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed: ${rc}")
endif()
foreach(f usr/bin/netvigil usr/bin/netvigild usr/share/applications/netvigil.desktop
        usr/share/icons/hicolor/scalable/apps/netvigil.svg
        ${UNIT_DIR}/netvigil.service
        usr/share/doc/netvigil/examples/netvigil-rules.yml
        usr/share/doc/netvigil/examples/alertmanager.yml
        usr/share/doc/netvigil/examples/logrotate.netvigil)
    if(NOT EXISTS "${root}/${f}")
        message(FATAL_ERROR "not in the package: ${f}")
    endif()
endforeach()
file(READ "${root}/${UNIT_DIR}/netvigil.service" unit)
if(NOT unit MATCHES "\nExecStart=/usr/bin/netvigild ")
    message(FATAL_ERROR "the packaged unit does not start /usr/bin/netvigild")
endif()
execute_process(COMMAND "${root}/usr/bin/netvigild" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "netvigild ${VERSION}\n")
    message(FATAL_ERROR "the unpacked netvigild --version: ${rc} '${version}'")
endif()
file(REMOVE_RECURSE "${out}")
