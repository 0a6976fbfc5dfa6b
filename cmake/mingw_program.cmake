# Small Windows programs in C, built with the mingw-w64 cross compilers as part of the Linux build:
# the helper that works inside a Wine prefix (for 64-bit and 32-bit prefixes), and the probes of
# the Wine tests.
find_program(QUORVANE_MINGW_CC x86_64-w64-mingw32-gcc)
find_program(QUORVANE_MINGW32_CC i686-w64-mingw32-gcc)

# quorvane_mingw_program(<output.exe> <source.c> [I686] [FLAGS <arguments>...] [DEPENDS <files>...])
# Adds the command that builds <output.exe>, an x86_64 program, or an i686 one with I686; the
# caller makes a target that depends on it.
function(quorvane_mingw_program output source)
  cmake_parse_arguments(PARSE_ARGV 2 program "I686" "" "FLAGS;DEPENDS")
  get_filename_component(folder ${output} DIRECTORY)
  set(compiler ${QUORVANE_MINGW_CC})
  if(program_I686)
    set(compiler ${QUORVANE_MINGW32_CC})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${compiler} -O2 -Wall -Wextra ${program_FLAGS} -o ${output} ${source}
    DEPENDS ${source} ${program_DEPENDS}
    VERBATIM)
endfunction()
