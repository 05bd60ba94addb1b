# The replay of an input that crashes fails, and leaves no home folder of its own behind.
#   cmake -DREPLAY=<replay program> -DFOLDER=<an empty folder of the test's> -P ReplayCrashTest.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/inputs" "${FOLDER}/temporary")
file(WRITE "${FOLDER}/inputs/a-taken" "taken")
file(WRITE "${FOLDER}/inputs/b-crash" "crash")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${FOLDER}/temporary ${REPLAY} ${FOLDER}/inputs
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the replay of a crashing input passed:\n${output}")
endif()
file(GLOB left RELATIVE "${FOLDER}/temporary" "${FOLDER}/temporary/*")
if(left)
  message(FATAL_ERROR "the crashed replay left ${left} behind:\n${output}")
endif()
if(NOT output MATCHES "b-crash")
  message(FATAL_ERROR "the replay did not name the input that crashed:\n${output}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
