# The layers of our own code, in their order of use: core <- slots <- game <- app. Each is a static
# library of its own, and a build step refuses a source file that includes a header of a layer
# above its own (for example slots/ including app/), or one Windows back end the other's.
set(QUORVANE_LAYER_core core)
set(QUORVANE_LAYER_slots core slots)
set(QUORVANE_LAYER_game core slots game)
set(QUORVANE_LAYER_app core slots game app)

# quorvane_check_layer(<target> <folder>): <target> is built only after the includes of every
# source file under <folder> passed the check.
function(quorvane_check_layer target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-checked)
  string(REPLACE ";" "," allowed "${QUORVANE_LAYER_${folder}}")
  string(REPLACE ";" "," files "${sources}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DALLOWED=${allowed} -DFILES=${files} -DROOT=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMENT "Checking the includes of ${folder}/"
    VERBATIM)
  add_custom_target(${target}_layer DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer)
endfunction()
