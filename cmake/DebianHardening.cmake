# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on (fortified functions, stack protector, read-only
# relocations, immediate binding), for the Linux builds that make the
# program a package ships. The optimisation and debug flags stay the
# presets' own; the sanitizer and fuzzing builds and the Windows build keep
# theirs.
if(WIN32 OR VELMORA_SANITIZE OR VELMORA_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(velmora_buildflags var name)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          "${DPKG_BUILDFLAGS}" --get ${name}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*)$")
  set(${var} "${flags}" PARENT_SCOPE)
endfunction()

velmora_buildflags(cppflags CPPFLAGS)
velmora_buildflags(cflags CFLAGS)
velmora_buildflags(cxxflags CXXFLAGS)
velmora_buildflags(ldflags LDFLAGS)
add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:C>:${cflags}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
add_link_options(${ldflags})
