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
    # Built with the distribution's hardening flags, no hardening tag remains.
    if(HARDENING AND tags MATCHES "hardening-")
        message(FATAL_ERROR "lintian reports missing hardening:\n${tags}")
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
        usr/share/doc/netvigil/examples/prometheus.yml
        usr/share/doc/netvigil/examples/logrotate.netvigil)
    if(NOT EXISTS "${root}/${f}")
        message(FATAL_ERROR "not in the package: ${f}")
    endif()
endforeach()
if(NOT EXISTS "${root}/etc/default/netvigil")
    message(FATAL_ERROR "not in the package: etc/default/netvigil")
endif()
file(STRINGS "${root}/etc/default/netvigil" settings)
foreach(line IN LISTS settings)
    if(NOT line MATCHES "^(#.*)?$")
        message(FATAL_ERROR "/etc/default/netvigil sets something: ${line}")
    endif()
endforeach()

# The history's SQLite driver is a plugin shlibdeps cannot see; it is a dependency.
execute_process(COMMAND dpkg-deb -f "${debs}" Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "(^|, )libqt6sql6-sqlite")
    message(FATAL_ERROR "the package does not depend on libqt6sql6-sqlite: ${depends}")
endif()

# The maintainer scripts, run against the unpacked tree as root (DPKG_ROOT): installing
# enables the unit, removal masks it, purge removes the enable link, deb-systemd-helper's
# state and the service's own files.
set(control "${out}/control")
execute_process(COMMAND dpkg-deb -e "${debs}" "${control}" RESULT_VARIABLE rc)
file(READ "${control}/conffiles" conffiles)
if(NOT rc EQUAL 0 OR NOT conffiles STREQUAL "/etc/default/netvigil\n")
    message(FATAL_ERROR "conffiles (${rc}): '${conffiles}'")
endif()
find_program(SYSTEMD_HELPER deb-systemd-helper)
if(SYSTEMD_HELPER)
    set(ENV{DPKG_ROOT} "${root}")
    set(ENV{DPKG_MAINTSCRIPT_PACKAGE} netvigil) # deb-systemd-helper acts only for dpkg
    function(run_script script)
        execute_process(COMMAND sh -e "${control}/${script}" ${ARGN}
            RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "${script} ${ARGN} failed (${rc}): ${said}")
        endif()
    endfunction()
    set(wants "${root}/etc/systemd/system/multi-user.target.wants/netvigil.service")
    run_script(postinst configure)
    if(NOT IS_SYMLINK "${wants}")
        message(FATAL_ERROR "postinst configure did not enable the unit")
    endif()
    # What the service made while it ran (DynamicUser keeps it under private/).
    file(WRITE "${root}/var/lib/private/netvigil/Netvigil.log" "made by the service\n")
    file(CREATE_LINK private/netvigil "${root}/var/lib/netvigil" SYMBOLIC)
    run_script(prerm remove)
    run_script(postrm remove)
    if(NOT EXISTS "${root}/var/lib/private/netvigil/Netvigil.log")
        message(FATAL_ERROR "removal (not purge) removed the service's files")
    endif()
    run_script(postrm purge)
    file(GLOB state "${root}/var/lib/systemd/deb-systemd-helper-*/*netvigil*"
        "${root}/var/lib/systemd/deb-systemd-helper-*/*/*netvigil*")
    if(EXISTS "${wants}" OR IS_SYMLINK "${wants}" OR IS_SYMLINK "${root}/var/lib/netvigil"
       OR EXISTS "${root}/var/lib/private/netvigil" OR state)
        message(FATAL_ERROR "purge left: ${wants} ${root}/var/lib/netvigil ${state}")
    endif()
    unset(ENV{DPKG_ROOT})
    unset(ENV{DPKG_MAINTSCRIPT_PACKAGE})
else()
    message(STATUS "deb-systemd-helper not installed: maintainer scripts not run")
endif()

file(READ "${root}/${UNIT_DIR}/netvigil.service" unit)
if(NOT unit MATCHES "\nExecStart=/usr/bin/netvigild ")
    message(FATAL_ERROR "the packaged unit does not start /usr/bin/netvigild")
endif()
# The service can open a USB modem's serial port ([modem] device=) and nothing else of /dev.
foreach(line "DevicePolicy=closed" "DeviceAllow=char-ttyUSB rw" "DeviceAllow=char-ttyACM rw"
        "SupplementaryGroups=dialout")
    string(FIND "${unit}" "\n${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the packaged unit lacks: ${line}")
    endif()
endforeach()
if(unit MATCHES "\nPrivateDevices=yes")
    message(FATAL_ERROR "the packaged unit hides the serial ports: PrivateDevices=yes")
endif()
execute_process(COMMAND "${root}/usr/bin/netvigild" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "netvigild ${VERSION}\n")
    message(FATAL_ERROR "the unpacked netvigild --version: ${rc} '${version}'")
endif()
file(REMOVE_RECURSE "${out}")
