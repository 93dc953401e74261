# Installs the build into a fresh prefix, moves the whole prefix elsewhere,
# and plays stage 1 with the moved program from an unrelated folder: the
# program finds its assets beside itself, never in the source tree.
#   cmake -DBUILD=dir -DSCRIPT=file -P relocated.cmake
# The prefix lies outside the build folder, where a program is an installed one.
string(RANDOM LENGTH 8 tag)
set(WORK /tmp/lk-relocated-${tag})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/first
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
file(RENAME ${WORK}/first ${WORK}/moved)
foreach(f bin/latchkey share/latchkey/sounds/effects.json share/latchkey/fonts/DejaVuSans.ttf
    share/applications/game.latchkey.latchkey.desktop share/metainfo/game.latchkey.latchkey.metainfo.xml
    share/icons/hicolor/16x16/apps/latchkey.png share/icons/hicolor/256x256/apps/latchkey.png
    share/icons/hicolor/scalable/apps/latchkey.svg share/man/man6/latchkey.6.gz share/doc/latchkey/copyright)
  if(NOT EXISTS ${WORK}/moved/${f})
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LATCHKEY_ASSETS
    ${WORK}/moved/bin/latchkey --script ${SCRIPT}
  WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "[1-9][0-9]* passed, 0 failed")
  message(FATAL_ERROR "the moved install did not play (${rc})")
endif()

# Without its assets the moved program stops and says where it looked: it
# never falls back to the source tree it was built from.
file(RENAME ${WORK}/moved/share/latchkey ${WORK}/moved/share/away)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LATCHKEY_ASSETS
    ${WORK}/moved/bin/latchkey --script ${SCRIPT}
  WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
message("${err}")
if(rc EQUAL 0 OR NOT err MATCHES "assets: not found \\(looked in ${WORK}/moved/share/latchkey")
  message(FATAL_ERROR "the moved program without its assets did not stop as it should (${rc})")
endif()
file(REMOVE_RECURSE ${WORK})
