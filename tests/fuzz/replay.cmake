# Runs a fuzz target once on every input kept in DIR (cmake -P; TARGET, DIR).
file(GLOB inputs LIST_DIRECTORIES false ${DIR}/*)
if(NOT inputs)
  message(FATAL_ERROR "no inputs in ${DIR}")
endif()
execute_process(COMMAND ${TARGET} ${inputs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} failed on an input in ${DIR}")
endif()
