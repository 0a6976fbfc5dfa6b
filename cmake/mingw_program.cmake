# Small Windows programs in C, built with the mingw-w64 cross compiler as part of the Linux build:
# the helper that works inside a Wine prefix, and the probes of the Wine tests.
find_program(QUORVANE_MINGW_CC x86_64-w64-mingw32-gcc)

# quorvane_mingw_program(<output.exe> <source.c> [FLAGS <arguments>...] [DEPENDS <files>...])
# Adds the command that builds <output.exe>; the caller makes a target that depends on it.
function(quorvane_mingw_program output source)
  cmake_parse_arguments(PARSE_ARGV 2 program "" "" "FLAGS;DEPENDS")
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${QUORVANE_MINGW_CC} -O2 -Wall -Wextra ${program_FLAGS} -o ${output} ${source}
    DEPENDS ${source} ${program_DEPENDS}
    VERBATIM)
endfunction()
