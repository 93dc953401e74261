# Installs the build into a ~/.local-like prefix of a fresh home, as the README
# shows, with a progress record where earlier builds kept it (beside the
# assets, in ~/.local/share/latchkey/). The game moves the record to its own
# folder once; the README's advice to start again (remove that folder) then
# leaves the game whole, and it plays from the first stage.
#   cmake -DBUILD=dir -P saves-apart.cmake
string(RANDOM LENGTH 8 tag)
set(WORK /tmp/lk-saves-apart-${tag})
set(HOME ${WORK}/home)
set(SHARE ${HOME}/.local/share)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${HOME}/.local
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
set(OLD_RECORD "{\"kasAlgusJubaOlnud\":1,\"levelsUnlocked\":12,\"rateBox\":0}\n")
file(WRITE ${SHARE}/latchkey/myData.json "${OLD_RECORD}")

function(play what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LATCHKEY_ASSETS --unset=XDG_DATA_HOME
      --unset=XDG_CACHE_HOME HOME=${HOME} SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
      LATCHKEY_QUIT_AFTER_FRAMES=10 ${HOME}/.local/bin/latchkey
    WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${what}: exit ${rc}\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed game did not start ${what} (${rc})")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing")
  endif()
endfunction()

play("with an earlier build's record")
set(DATA ${SHARE}/latchkey-progress)
expect_file(${DATA}/myData.json)
file(READ ${DATA}/myData.json moved)
if(NOT moved MATCHES "\"levelsUnlocked\":12")
  message(FATAL_ERROR "the record was not moved whole: ${moved}")
endif()
if(EXISTS ${SHARE}/latchkey/myData.json OR EXISTS ${SHARE}/latchkey/myData.lock)
  message(FATAL_ERROR "the earlier record is still beside the assets")
endif()
expect_file(${SHARE}/latchkey/sounds/effects.json)

# The README: "To start again from the first stage, quit the game and remove
# that folder."
file(REMOVE_RECURSE ${DATA})
play("after the record's folder was removed")
expect_file(${SHARE}/latchkey/sounds/effects.json)
file(READ ${DATA}/myData.json fresh)
if(fresh MATCHES "levelsUnlocked\":12")
  message(FATAL_ERROR "the game did not start again from the first stage: ${fresh}")
endif()
file(REMOVE_RECURSE ${WORK})
