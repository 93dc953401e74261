# What `cmake --install` puts where (GNU layout), and the Debian package
# CPack makes from it (tools/package).
#   bin/latchkey
#   share/latchkey/                      the assets (artwork, sounds, fonts)
#   share/applications/, share/metainfo/, share/icons/hicolor/, share/man/man6/
#   share/doc/latchkey/copyright         the licences (LICENSE)
set(LK_APP_ID game.latchkey.latchkey)
# LK_CONTACT, the address of the package's maintainer: CMakeLists.txt.

install(TARGETS latchkey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The art kit (assets/kit/) is for whoever draws new rooms (docs/art-kit.md):
# the game never reads it, and it is not installed.
install(DIRECTORY assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/latchkey PATTERN kit EXCLUDE)
install(FILES packaging/${LK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${LK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The icon in the hicolor theme: the SVG itself, and PNGs drawn from it at
# build time (a small tool of our own on librsvg; rsvg-convert when the
# build makes programs for another machine).
set(LK_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(LK_RSVG_CONVERT rsvg-convert)
# (librsvg is there when the game draws art itself or bakes it here; a build
# that takes its bake tool from elsewhere may have none.)
if(NOT CMAKE_CROSSCOMPILING AND TARGET PkgConfig::RSVG)
  add_executable(lk_render_icon tools/render_icon.cpp)
  target_link_libraries(lk_render_icon PRIVATE PkgConfig::RSVG)
  target_compile_options(lk_render_icon PRIVATE ${LK_WARN})
endif()
set(LK_ICONS)
foreach(size ${LK_ICON_SIZES})
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/latchkey.png)
  if(TARGET lk_render_icon)
    set(draw $<TARGET_FILE:lk_render_icon> ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg ${size} ${png})
  elseif(LK_RSVG_CONVERT)
    set(draw ${LK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg)
  else()
    message(WARNING "No way to draw the PNG icons (install rsvg-convert): only the scalable one is installed")
    break()
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${draw}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.svg $<$<TARGET_EXISTS:lk_render_icon>:lk_render_icon>
    COMMENT "Drawing the ${size} px icon" VERBATIM)
  list(APPEND LK_ICONS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The scalable icon is the game's own icon.svg (its window icon), linked
# rather than copied: one file, found by the theme and by the game.
file(RELATIVE_PATH lk_icon_link ${CMAKE_INSTALL_FULL_DATADIR}/icons/hicolor/scalable/apps
  ${CMAKE_INSTALL_FULL_DATADIR}/latchkey/icon.svg)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/icons/scalable)
file(CREATE_LINK ${lk_icon_link} ${CMAKE_CURRENT_BINARY_DIR}/icons/scalable/latchkey.svg SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/scalable/latchkey.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page and the package's change log, compressed as Debian wants
# them (gzip -n: the same bytes at every build).
find_program(LK_GZIP gzip REQUIRED)
configure_file(packaging/latchkey.6 ${CMAKE_CURRENT_BINARY_DIR}/doc/latchkey.6 @ONLY)
set(LK_DEB_VERSION ${PROJECT_VERSION}-1)
configure_file(packaging/changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian @ONLY)
set(LK_DOCS)
foreach(f latchkey.6 changelog.Debian)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/doc/${f}.gz
    COMMAND ${LK_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/doc/${f}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/${f} COMMENT "Compressing ${f}" VERBATIM)
  list(APPEND LK_DOCS ${CMAKE_CURRENT_BINARY_DIR}/doc/${f}.gz)
endforeach()
add_custom_target(lk_install_files ALL DEPENDS ${LK_ICONS} ${LK_DOCS})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/latchkey.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package (cpack -G DEB) --------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME latchkey)
set(CPACK_PACKAGE_VENDOR "The Latchkey developers")
set(CPACK_PACKAGE_CONTACT "The Latchkey developers <${LK_CONTACT}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "room-escape puzzle game")
set(CPACK_PACKAGE_DESCRIPTION "Latchkey is a room-escape puzzle game: 71 rooms, each one a
self-contained puzzle that opens its door. Press, drag, pinch, tilt and
shake your way out, one room after the next. Progress is saved as you go.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the game opens itself (LK_LAZY_LIBS) is not among the libraries it
# links, so dpkg-shlibdeps cannot see it: named here, at Debian 12's versions.
if(LK_LAZY_LIBS)
  set(lk_lazy_depends "libsdl2-mixer-2.0-0 (>= 2.6.2)")
  if(LK_RUNTIME_SVG)
    string(APPEND lk_lazy_depends ", librsvg2-2 (>= 2.54)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${lk_lazy_depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
