# Baking the artwork: lk_bake (tools/src/bake.cpp) draws every piece of every
# art file with librsvg at the scales in LK_BAKE_BUCKETS into baked/ of the
# build folder, again whenever a drawing or a font changes (or, without
# LK_BAKE, only the first screens' files, at LK_BAKE_FIRST_BUCKETS). The bake tool is
# built with librsvg whatever LK_RUNTIME_SVG says: it runs on the machine
# that builds, never in the game.
set(LK_BAKED_DIR ${CMAKE_CURRENT_BINARY_DIR}/baked)
set(LK_BAKE_ARGS --buckets ${LK_BAKE_BUCKETS})
if(NOT LK_BAKE)
  # Only the first screens (LK_BAKE_FIRST_SCREENS): a build that draws its
  # art at run time, for this machine.
  if(NOT LK_BAKE_FIRST_SCREENS OR NOT LK_RUNTIME_SVG OR (CMAKE_CROSSCOMPILING AND NOT LK_BAKE_TOOL))
    return()
  endif()
  set(LK_BAKE_ARGS --buckets ${LK_BAKE_FIRST_BUCKETS} --only ${LK_BAKE_FIRST_FILES})
endif()
if(LK_BAKE_TOOL)
  set(LK_BAKE_CMD ${LK_BAKE_TOOL})
elseif(NOT CMAKE_CROSSCOMPILING)
  file(GLOB LK_BAKE_ENGINE CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/engine/*.cpp)
  file(GLOB LK_BAKE_COMMON CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/common/*.cpp)
  add_executable(lk_bake tools/src/bake.cpp ${LK_BAKE_ENGINE} ${LK_BAKE_COMMON})
  target_include_directories(lk_bake PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(lk_bake PRIVATE ${LK_WARN} -ffp-contract=off)
  target_compile_definitions(lk_bake PRIVATE LK_RUNTIME_SVG=1 LK_VERSION="${PROJECT_VERSION}")
  target_link_libraries(lk_bake PRIVATE PkgConfig::RSVG PkgConfig::FONTCONFIG lk_sdl pugixml::pugixml
    nlohmann_json::nlohmann_json ZLIB::ZLIB Threads::Threads)
  set(LK_BAKE_CMD $<TARGET_FILE:lk_bake>)
else()
  message(WARNING "A cross build bakes no art without LK_BAKE_TOOL (lk_bake of a build for this machine)")
  return()
endif()

file(GLOB_RECURSE LK_ART_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/*.svg)
file(GLOB LK_FONT_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/*)
add_custom_command(OUTPUT ${LK_BAKED_DIR}/stamp
  COMMAND ${LK_BAKE_CMD} --assets ${CMAKE_CURRENT_SOURCE_DIR}/assets --out ${LK_BAKED_DIR}
    ${LK_BAKE_ARGS} --jobs 6
  COMMAND ${CMAKE_COMMAND} -E touch ${LK_BAKED_DIR}/stamp
  DEPENDS ${LK_ART_FILES} ${LK_FONT_FILES} $<$<TARGET_EXISTS:lk_bake>:lk_bake>
  COMMENT "Baking the artwork" VERBATIM)
add_custom_target(bake ALL DEPENDS ${LK_BAKED_DIR}/stamp)
if(NOT ANDROID)
  install(DIRECTORY ${LK_BAKED_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/latchkey/baked PATTERN stamp EXCLUDE)
endif()
