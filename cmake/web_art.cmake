# The web build's files: the assets and the baked art under
# /share/latchkey, where the game looks beside its program (baked/ of the
# build folder: LK_BAKED_DIR, set by cmake/bake.cmake, read after this file).
add_dependencies(latchkey bake)
target_link_options(latchkey PRIVATE
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets@/share/latchkey"
  "SHELL:--preload-file ${CMAKE_CURRENT_BINARY_DIR}/baked@/share/latchkey/baked")
