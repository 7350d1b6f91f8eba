# Writes BuildCommit.h with the short commit of the source tree, touching it only when the
# commit changed, so a build after a new commit carries the new one without reconfiguring.
execute_process(COMMAND git rev-parse --short=7 HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  set(commit "")
endif()
set(text "#pragma once\n#define TONEWELL_COMMIT \"${commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
