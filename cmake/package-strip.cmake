# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS): strips the
# ELF programs as Debian's dh_strip does, which also drops the compilers' version notes (.comment,
# .note) that a plain strip keeps. The Windows helper is not ELF and is left as it was built.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file ${staged})
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_QUORVANE_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
