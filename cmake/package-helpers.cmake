# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): a package without the Wine helpers
# would install a program that cannot work on a prefix whose Wine server runs, nor start the game.
if(NOT CPACK_QUORVANE_WINE_HELPERS)
  message(FATAL_ERROR "The package needs the Wine helpers, and this build has none: install "
                      "gcc-mingw-w64-x86-64 and gcc-mingw-w64-i686, then configure and build again.")
endif()
