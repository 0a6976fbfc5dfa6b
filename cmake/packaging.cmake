# The Debian package, made by CPack (./build.sh package): build/quorvane_<version>_<arch>.deb.
# Its Depends come from the libraries the program links (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <dev@quorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage the online gateways of StarCraft 1.08 under Wine")
# Lines of the long description stay under 80 characters (Debian Policy 3.4.1).
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvane keeps ten gateway slots filled from a database of known
servers. Save writes them into the game's registry value, Run starts
the game. On Linux it works on the registry of the game's Wine prefix,
chosen with --prefix or $WINEPREFIX.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.example/")
# Never without the Wine helpers (cmake/package-helpers.cmake); stripped as dh_strip strips
# (cmake/package-strip.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-helpers.cmake ${CMAKE_CURRENT_LIST_DIR}/package-strip.cmake)
if(TARGET quorvane_wine_helper)
  set(CPACK_QUORVANE_WINE_HELPERS ON)
endif()
set(CPACK_QUORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for a game rather than a game: "games" is for packages that ship one.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts fit their controls in Liberation Sans Narrow, with Liberation Mono for the
# title (tests/gui, gui.window_fonts.*); DejaVu Sans Condensed, the window's next choice, and
# DejaVu Sans are too wide. Debian 12's fonts-liberation 1.x holds both faces; from 2.x on (Debian
# 13) the narrow face is the package fonts-liberation-sans-narrow. The Depends that
# dpkg-shlibdeps finds are added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-liberation (<< 1:2) | fonts-liberation-sans-narrow")
# Wine runs the game and, while its server runs, the registry helper; a package of Wine that
# someone brings along ($WINE) does as well, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
include(CPack)
