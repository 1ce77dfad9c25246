# Runs the program once on the offscreen device with no keys, where end of input acts
# as Esc, and keeps the start screen it leaves. The program ends with status 1 on
# every path, so the snapshot, not the status, tells whether it worked.
#   cmake -DPROGRAM=... -DDATA_DIR=... -DSNAPSHOT=... -P start_screen_snapshot.cmake
set(ENV{KORVESTAN_VIDEO} offscreen)
set(ENV{KORVESTAN_SNAPSHOT} ${SNAPSHOT})
unset(ENV{KORVESTAN_RECORD})
file(REMOVE ${SNAPSHOT})
execute_process(COMMAND ${PROGRAM}
  WORKING_DIRECTORY ${DATA_DIR}
  INPUT_FILE /dev/null
  OUTPUT_QUIET
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT EXISTS ${SNAPSHOT})
  message(FATAL_ERROR "${PROGRAM} wrote no snapshot (status ${status}): ${errors}")
endif()
