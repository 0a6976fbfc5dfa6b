# The hardening flags Debian builds its packages with, as dpkg-buildflags gives them with every
# hardening feature on: _FORTIFY_SOURCE, the stack protector, format checks, relocations made
# read-only and bound at start (-z relro -z now). They go where CMake puts $CXXFLAGS and $LDFLAGS,
# before the build type's own flags, so the program, its tests and the package are built alike.
# Left off by default where they do not fit: cross builds (the mingw and windows presets), the
# sanitizer builds (fuzz/ and the asan preset: _FORTIFY_SOURCE's checked calls pass by the
# sanitizer's), and Debug builds, whose -O0 cannot fortify.
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
set(quorvane_debian_flags_default OFF)
if(QUORVANE_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING AND NOT QUORVANE_FUZZ AND NOT QUORVANE_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(quorvane_debian_flags_default ON)
endif()
option(QUORVANE_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags (dpkg-dev)"
       ${quorvane_debian_flags_default})

if(QUORVANE_DEBIAN_BUILDFLAGS)
  if(NOT QUORVANE_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "QUORVANE_DEBIAN_BUILDFLAGS needs dpkg-buildflags (Debian: dpkg-dev)")
  endif()
  # Run from the source folder: its -ffile-prefix-map then names the sources relative to it.
  foreach(name CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${QUORVANE_DPKG_BUILDFLAGS} --get ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE quorvane_debian_${name}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # CMake has no place of its own for the preprocessor's flags; Debian's cmake helper adds them
  # to the compiler's.
  string(APPEND CMAKE_CXX_FLAGS " ${quorvane_debian_CPPFLAGS} ${quorvane_debian_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${quorvane_debian_LDFLAGS}")
  endforeach()
  message(STATUS "dpkg-buildflags: ${quorvane_debian_CPPFLAGS} ${quorvane_debian_CXXFLAGS} ${quorvane_debian_LDFLAGS}")
endif()
