# Installs the build into a scratch prefix and checks the systemd unit that arrives with
# netvigild: its sandbox settings, and systemd-analyze verify where systemd is installed.
set(prefix "${BINARY_DIR}/unit-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(unit "${prefix}/lib/systemd/system/netvigil.service")
if(NOT EXISTS "${unit}" OR NOT EXISTS "${prefix}/bin/netvigild")
    message(FATAL_ERROR "not installed: the unit or netvigild")
endif()
file(READ "${unit}" text)
foreach(line "ExecStart=${prefix}/bin/netvigild $NETVIGILD_OPTS" "DynamicUser=yes"
        "StateDirectory=netvigil" "AmbientCapabilities=CAP_NET_RAW"
        "CapabilityBoundingSet=CAP_NET_RAW" "NoNewPrivileges=yes" "ProtectSystem=strict"
        "ProtectHome=yes" "PrivateTmp=yes" "Restart=on-failure" "UMask=0077"
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_NETLINK AF_UNIX"
        "SystemCallFilter=@system-service" "MemoryDenyWriteExecute=yes" "LimitNOFILE=512"
        "MemoryMax=128M" "DevicePolicy=closed" "DeviceAllow=char-ttyUSB rw"
        "DeviceAllow=char-ttyACM rw" "SupplementaryGroups=dialout")
    string(FIND "${text}" "\n${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the unit lacks: ${line}")
    endif()
endforeach()
# A private /dev would hide the modem's serial port from the service.
if(text MATCHES "\nPrivateDevices=yes")
    message(FATAL_ERROR "the unit hides the serial ports: PrivateDevices=yes")
endif()
find_program(ANALYZE systemd-analyze)
if(ANALYZE)
    execute_process(COMMAND "${ANALYZE}" verify "${unit}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR out MATCHES "netvigil")
        message(FATAL_ERROR "systemd-analyze verify (${rc}):\n${out}")
    endif()
    # The sandbox's exposure stays under 2.0 (the threshold is in tenths).
    execute_process(COMMAND "${ANALYZE}" security --offline=yes --threshold=19 "${unit}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX MATCH "exposure level for netvigil.service: [0-9.]+" level "${out}")
    message(STATUS "systemd-analyze security: ${level}")
    if(NOT rc EQUAL 0 OR level STREQUAL "")
        message(FATAL_ERROR "systemd-analyze security (${rc}):\n${out}")
    endif()
else()
    message(STATUS "systemd-analyze not installed: verify skipped")
endif()
file(REMOVE_RECURSE "${prefix}")
