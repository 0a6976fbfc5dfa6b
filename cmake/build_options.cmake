# quorvane_build_options: what every target of ours compiles and links with, and nothing else
# (GoogleTest built from source keeps its own): C++20, the warnings, and what the presets switch
# on (strict warnings, sanitizers, fuzzing, Debian's hardening when asked for). quorvane_core links it PUBLIC, so
# each target that uses our code gets it.
add_library(quorvane_build_options INTERFACE)
target_compile_features(quorvane_build_options INTERFACE cxx_std_20)
if(MSVC)
  target_compile_options(quorvane_build_options INTERFACE /W4)
else()
  target_compile_options(quorvane_build_options INTERFACE -Wall -Wextra)
endif()

# The dev preset (and CI): a warning fails the build, and shadowed names and conversions that may
# change a value are warnings too.
option(QUORVANE_STRICT_WARNINGS "Build with -Werror -Wshadow -Wconversion" OFF)
if(QUORVANE_STRICT_WARNINGS AND NOT MSVC)
  target_compile_options(quorvane_build_options INTERFACE -Werror -Wshadow -Wconversion)
endif()

# ./build.sh fuzz: the whole core instrumented for libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang only).
option(QUORVANE_FUZZ "Build the libFuzzer programs of fuzz/ (needs clang)" OFF)
if(QUORVANE_FUZZ)
  target_compile_options(quorvane_build_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(quorvane_build_options INTERFACE -fsanitize=address,undefined)
endif()

# The asan preset: the unit tests, the window tests and the fuzz replays with AddressSanitizer and
# UndefinedBehaviorSanitizer, any finding ending the test.
option(QUORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_build_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(quorvane_build_options INTERFACE -fsanitize=address,undefined)
endif()

# The hardening flags Debian builds its packages with, as dpkg-buildflags gives them with every
# hardening feature on: _FORTIFY_SOURCE, the stack protector, format checks, relocations made
# read-only and bound at start (-z relro -z now). Only when asked for: a packager's tools
# (debhelper) hand their own flags over in CXXFLAGS and LDFLAGS, which CMake takes from the
# environment. The default and dev presets and ./build.sh package ask for them, so that the
# program tested is the one packaged. They do not fit cross builds, the sanitizer builds
# (_FORTIFY_SOURCE's checked calls pass by the sanitizer's) nor Debug builds (their -O2 would
# replace Debug's -O0).
option(QUORVANE_DEBIAN_BUILDFLAGS "Build with the hardening flags of dpkg-buildflags (dpkg-dev)" OFF)
if(QUORVANE_DEBIAN_BUILDFLAGS)
  if(CMAKE_CROSSCOMPILING OR QUORVANE_FUZZ OR QUORVANE_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    message(FATAL_ERROR "QUORVANE_DEBIAN_BUILDFLAGS is for native optimised builds without sanitizers; "
                        "configure this one with -DQUORVANE_DEBIAN_BUILDFLAGS=OFF")
  endif()
  find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QUORVANE_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "QUORVANE_DEBIAN_BUILDFLAGS needs dpkg-buildflags (Debian: dpkg-dev)")
  endif()
  # Run from the source folder: its -ffile-prefix-map then names the sources relative to it.
  foreach(name CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${QUORVANE_DPKG_BUILDFLAGS} --get ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(quorvane_debian_${name} UNIX_COMMAND "${flags}")
    string(APPEND quorvane_debian_flags " ${flags}")
  endforeach()
  target_compile_options(quorvane_build_options INTERFACE ${quorvane_debian_CPPFLAGS} ${quorvane_debian_CXXFLAGS})
  target_link_options(quorvane_build_options INTERFACE ${quorvane_debian_LDFLAGS})
  message(STATUS "dpkg-buildflags:${quorvane_debian_flags}")
endif()
