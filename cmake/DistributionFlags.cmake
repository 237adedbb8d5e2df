# The distribution's hardening flags for optimised builds that are not sanitised: fortified
# functions, the strong stack protector, format checks, full RELRO with bind-now (what
# lintian's hardening tags look for). Taken from dpkg-buildflags where it exists (with every
# hardening feature on), else the same set written out. The build type keeps its own -O and -g.
# scripts/build.sh turns it on for the normal flavour (what the package ships); a tree
# configured by hand leaves it off unless asked.
option(NETVIGIL_HARDENING "Build optimised targets with the distribution's hardening flags" OFF)

function(netvigil_distribution_flags)
    set(NETVIGIL_HARDENING_IN_EFFECT OFF PARENT_SCOPE)
    if(NOT NETVIGIL_HARDENING OR NETVIGIL_SANITIZE OR NETVIGIL_FUZZ
       OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
        return() # _FORTIFY_SOURCE needs optimisation; the sanitizers bring their own checks
    endif()
    find_program(DPKG_BUILDFLAGS dpkg-buildflags)
    set(cppflags -D_FORTIFY_SOURCE=2)
    set(cxxflags -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
    set(ldflags -Wl,-z,relro -Wl,-z,now)
    if(DPKG_BUILDFLAGS)
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                        ${DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                continue()
            endif()
            separate_arguments(value UNIX_COMMAND "${value}")
            # The build type's optimisation and debug information, and the path mapping for
            # the package's own build directory, stay the build's.
            list(FILTER value EXCLUDE REGEX "^(-O[0-9sgz]*|-g[0-9]*|-ffile-prefix-map=.*|-Wdate-time)$")
            string(TOLOWER ${kind} name)
            set(${name} ${value})
        endforeach()
    endif()
    set(NETVIGIL_HARDENING_IN_EFFECT ON PARENT_SCOPE)
    add_compile_options(${cppflags} ${cxxflags})
    add_link_options(${ldflags})
    message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
endfunction()
netvigil_distribution_flags()
