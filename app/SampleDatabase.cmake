# Writes the sample database for a new user: every table of the sample folder
# (a definition NAME.ini and its rows NAME.csv) made with tarnctl into a
# fresh folder. Run by the build: cmake -DTARNCTL=... -DSOURCE=... -DTARGET=... -P
function(run_tarnctl command table input)
  execute_process(COMMAND "${TARNCTL}" ${command} "${TARGET}" "${table}" "${input}"
    INPUT_FILE /dev/null RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tarnctl ${command} ${table}: ${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${TARGET}")
file(MAKE_DIRECTORY "${TARGET}")
file(GLOB definitions "${SOURCE}/*.ini")
foreach(definition ${definitions})
  get_filename_component(table "${definition}" NAME_WE)
  run_tarnctl(create "${table}" "${definition}")
  run_tarnctl(append "${table}" "${SOURCE}/${table}.csv")
endforeach()
