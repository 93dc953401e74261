# The web build (tools/web, docs/web.md): the page's program `latchkey`
# (latchkey.js and latchkey.wasm in site/, with the page's files from web/),
# and, for the tests, the same game built for node (`latchkey-node`), which
# runs the end-to-end scripts on the machine's own files.
set(LK_SITE_DIR ${CMAKE_CURRENT_BINARY_DIR}/site)
# One animation frame, one step of the front end: no ASYNCIFY, no threads.
set(LK_WEB_LINK -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  # SDL 2.26's audio and main loop call these from JavaScript (their names
  # begin with a $, which the build tool would take for its own: a file).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_CURRENT_LIST_DIR}/web_library_funcs.txt)

add_executable(latchkey src/platform/web/web_main.cpp)
target_link_libraries(latchkey PRIVATE lkcore)
set_target_properties(latchkey PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${LK_SITE_DIR})
target_link_options(latchkey PRIVATE ${LK_WEB_LINK} -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  "SHELL:-s EXPORTED_RUNTIME_METHODS=[\"FS\",\"callMain\"]")
# The page's own files (src/platform/web/browser.cmake) add their sources,
# link options and files of the site to this target.
include(${PROJECT_SOURCE_DIR}/src/platform/web/browser.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/web_art.cmake)

if(LK_TESTS)
  add_executable(latchkey-node src/main.cpp)
  target_link_libraries(latchkey-node PRIVATE lkcore)
  set_target_properties(latchkey-node PROPERTIES SUFFIX ".js")
  # The machine's files as they are, and the environment of the test.
  target_link_options(latchkey-node PRIVATE ${LK_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
    --pre-js ${CMAKE_CURRENT_LIST_DIR}/web_node_env.js)
  set_property(TARGET latchkey-node APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/web_node_env.js)
  if(TARGET bake)
    add_dependencies(latchkey-node bake)
  endif()
  # The scripts read the source tree's assets with this build's baked art
  # beside them (node's program cannot tell where it was built): a folder of
  # links to both, which tests/CMakeLists.txt names in LATCHKEY_ASSETS.
  set(LK_WEB_TEST_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/test-assets)
  file(MAKE_DIRECTORY ${LK_WEB_TEST_ASSETS})
  file(GLOB lk_asset_entries CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/assets ${PROJECT_SOURCE_DIR}/assets/*)
  foreach(entry ${lk_asset_entries} baked)
    set(from ${PROJECT_SOURCE_DIR}/assets/${entry})
    if(entry STREQUAL "baked")
      set(from ${CMAKE_CURRENT_BINARY_DIR}/baked)
    endif()
    file(REMOVE ${LK_WEB_TEST_ASSETS}/${entry})
    file(CREATE_LINK ${from} ${LK_WEB_TEST_ASSETS}/${entry} SYMBOLIC)
  endforeach()
endif()
