# The page around the web build's `latchkey`: the game's side of the page
# (browser_input.cpp), the page's side (browser_page.js, run before the game),
# the progress record on the browser's storage (IDBFS), and, once the game is
# linked, the page itself (web/index.html), the web app manifest, the icons
# drawn from assets/icon.svg and the service worker that keeps every file of
# the site for playing offline (web/site.mjs).
set(LK_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(LK_WEB_ROOT ${LK_WEB_DIR}/../../.. ABSOLUTE)

target_sources(latchkey PRIVATE ${LK_WEB_DIR}/browser_input.cpp)
target_link_options(latchkey PRIVATE
  -lidbfs.js
  "SHELL:--pre-js ${LK_WEB_DIR}/browser_page.js")
set_property(TARGET latchkey APPEND PROPERTY LINK_DEPENDS ${LK_WEB_DIR}/browser_page.js)

# The icons of the home screen: drawn by the host build's own tool beside
# the bake tool, or by rsvg-convert.
set(LK_WEB_ICON_TOOL "" CACHE FILEPATH "the host's lk_render_icon, for the web app's icons")
if(NOT LK_WEB_ICON_TOOL AND LK_BAKE_TOOL)
  get_filename_component(bake_dir ${LK_BAKE_TOOL} DIRECTORY)
  if(EXISTS ${bake_dir}/lk_render_icon)
    set(LK_WEB_ICON_TOOL ${bake_dir}/lk_render_icon)
  endif()
endif()
find_program(LK_WEB_RSVG_CONVERT rsvg-convert)
find_program(LK_WEB_NODE node REQUIRED)

set(site_steps)
foreach(size 192 512)
  set(png $<TARGET_FILE_DIR:latchkey>/icon-${size}.png)
  if(LK_WEB_ICON_TOOL)
    list(APPEND site_steps COMMAND ${LK_WEB_ICON_TOOL} ${LK_WEB_ROOT}/assets/icon.svg ${size} ${png})
  elseif(LK_WEB_RSVG_CONVERT)
    list(APPEND site_steps COMMAND ${LK_WEB_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${LK_WEB_ROOT}/assets/icon.svg)
  else()
    message(WARNING "No way to draw the web app's PNG icons (the host's lk_render_icon, LK_WEB_ICON_TOOL, or rsvg-convert): only the scalable one is there")
    break()
  endif()
endforeach()
# At every build, after the game and its files are in place: the list of
# what the service worker keeps, and its version, follow whatever changed.
add_custom_target(lk_web_site ALL
  COMMAND ${CMAKE_COMMAND} -E copy ${LK_WEB_ROOT}/web/index.html $<TARGET_FILE_DIR:latchkey>/index.html
  ${site_steps}
  COMMAND ${LK_WEB_NODE} ${LK_WEB_ROOT}/web/site.mjs $<TARGET_FILE_DIR:latchkey> index.html
  COMMENT "The web app's manifest, icons and offline copy" VERBATIM)
add_dependencies(lk_web_site latchkey)

# The bare SDL2 page the browser bench measures the game against
# (bench/web_bench.mjs): built only when asked for, into bench-web/.
add_executable(lk_web_bare EXCLUDE_FROM_ALL ${LK_WEB_ROOT}/bench/web_bare.cpp)
target_link_libraries(lk_web_bare PRIVATE lk_sdl)
set_target_properties(lk_web_bare PROPERTIES OUTPUT_NAME web_bare SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-web)
target_link_options(lk_web_bare PRIVATE -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${LK_WEB_ROOT}/cmake/web_library_funcs.txt)
add_custom_command(TARGET lk_web_bare POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${LK_WEB_ROOT}/bench/web_bare.html ${CMAKE_BINARY_DIR}/bench-web/index.html
  VERBATIM)
