# The exception logger names the failing code from a map file beside the
# executable ("<name>.map"), written after every link from the executable's
# own symbol and line tables by WriteMapFile.py.
find_program(TAVIX_PYTHON3 NAMES python3 REQUIRED)

function(tavix_write_map target)
  # A changed writer relinks the target, so its map is written again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/app/log/WriteMapFile.py)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TAVIX_PYTHON3} ${PROJECT_SOURCE_DIR}/app/log/WriteMapFile.py
            $<TARGET_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map
            --source-root ${PROJECT_SOURCE_DIR} --nm ${CMAKE_NM}
    COMMENT "Writing the map file of ${target}"
    VERBATIM)
endfunction()

tavix_write_map(tavix)

# The logger's tests run a small program of their own in child processes (a
# TApplication of its own, crashes, concurrent appends) and read its map.
if(BUILD_TESTING)
  add_executable(applog_probe ${PROJECT_SOURCE_DIR}/tests/app/app_log/probe/LogProbe.cpp)
  target_compile_options(applog_probe PRIVATE ${TAVIX_WARNINGS})
  target_link_libraries(applog_probe PRIVATE tavix_app)
  tavix_write_map(applog_probe)

  # The test executable is defined later, in tests/app; wire it up once it exists.
  function(_tavix_applog_wire_tests)
    if(TARGET test_app)
      add_dependencies(test_app applog_probe tavix)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tavix_applog_wire_tests)
endif()
