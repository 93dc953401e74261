# The web build's files in packs (cmake/web_pack.py): site/art/bB.json and
# site/art/bB/*.data for each baked scale, fetched by the page as the game
# goes (src/platform/web/web_art.js); the page's program carries none of them.
# Made from baked/ of the build folder (LK_BAKED_DIR, set by cmake/bake.cmake,
# read after this file) each time the bake runs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# optipng compresses the baked pages again, losslessly; its results are kept
# outside the build folder, as the libraries are.
find_program(LK_OPTIPNG optipng)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(lk_cache_home $ENV{XDG_CACHE_HOME})
else()
  set(lk_cache_home $ENV{HOME}/.cache)
endif()
set(LK_WEB_PNG_CACHE ${lk_cache_home}/latchkey-web/png CACHE PATH "Where the web build keeps its recompressed pictures")
set(lk_optipng)
if(LK_OPTIPNG)
  set(lk_optipng --optipng ${LK_OPTIPNG} --png-cache ${LK_WEB_PNG_CACHE})
else()
  message(WARNING "No optipng: the web build's pictures are sent as baked, about a sixth larger")
endif()
set(LK_WEB_ART ${LK_SITE_DIR}/art)
file(GLOB_RECURSE lk_web_assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
add_custom_command(OUTPUT ${LK_WEB_ART}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LK_WEB_ART}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/web_pack.py --assets ${PROJECT_SOURCE_DIR}/assets
    --baked ${CMAKE_CURRENT_BINARY_DIR}/baked --stages ${LK_STAGES_JSON} --buckets ${LK_BAKE_BUCKETS}
    --out ${LK_WEB_ART} ${lk_optipng} --jobs 6
  COMMAND ${CMAKE_COMMAND} -E touch ${LK_WEB_ART}/stamp
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/baked/stamp ${CMAKE_CURRENT_LIST_DIR}/web_pack.py ${lk_web_assets}
    ${LK_STAGES_JSON}
  COMMENT "Packing the web build's files" VERBATIM)
add_custom_target(web_art DEPENDS ${LK_WEB_ART}/stamp)
add_dependencies(web_art bake)
add_dependencies(latchkey web_art)
target_link_options(latchkey PRIVATE "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/src/platform/web/web_art.js")
set_property(TARGET latchkey APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/web/web_art.js)
