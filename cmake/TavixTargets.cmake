# Helpers that let a subsystem folder plug in with a few lines.
#
# tavix_library(<target> [QT] [DIRS d...] [DEPS t...])
#   One static library from the *.cpp files of the listed folders (default: the
#   current one). QT links Qt Widgets; folders without QT must stay Qt-free.
#
# tavix_tests(<exe> LABEL <label> [QT] [DEPS t...])
#   One GoogleTest executable from tests/<folder>/*.cpp and every subfolder's
#   *.cpp. Tests directly in the folder carry LABEL. A subfolder names an extra
#   label: tests/isam/tarn_base_parse/ holds tests labelled "tarn_base_parse",
#   and their suite names must begin with the label in PascalCase
#   ("TarnBaseParse..."), because ctest picks them out by that prefix.

set(TAVIX_WARNINGS -Wall -Wextra)
# Labels whose tests share one server database (Firebird: isql DDL in the
# set-up of one test waits on the open transactions of another).
set(TAVIX_SERIAL_LABELS app_interbase server_datasources servers_while_running)

function(tavix_library target)
  cmake_parse_arguments(A "QT" "" "DIRS;DEPS" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS .)
  endif()
  set(sources)
  foreach(dir ${A_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${TAVIX_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(A_QT)
    target_link_libraries(${target} PUBLIC Qt6::Widgets Qt6::PrintSupport)
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
endfunction()

function(_tavix_pascal out label)
  string(REPLACE "_" ";" parts "${label}")
  set(result "")
  foreach(part ${parts})
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND result "${first}${rest}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(tavix_tests exe)
  cmake_parse_arguments(A "QT" "LABEL" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(labels)
  foreach(dir ${subdirs})
    if(IS_DIRECTORY ${dir})
      file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
      if(found)
        get_filename_component(label ${dir} NAME)
        list(APPEND labels ${label})
        list(APPEND sources ${found})
      endif()
    endif()
  endforeach()
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${TAVIX_WARNINGS})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(A_QT)
    target_link_libraries(${exe} PRIVATE ${A_DEPS} tavix_test_main_qt GTest::gmock)
  else()
    set_target_properties(${exe} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${exe} PRIVATE ${A_DEPS} tavix_test_main GTest::gmock)
  endif()

  set(exclude "")
  foreach(label ${labels})
    _tavix_pascal(prefix ${label})
    # Tests of one shared server database whose set-up DDL waits on the
    # other tests' transactions run one at a time.
    set(lock "")
    if(label IN_LIST TAVIX_SERIAL_LABELS)
      set(lock RESOURCE_LOCK ${label})
    endif()
    gtest_discover_tests(${exe} TEST_FILTER "${prefix}*" DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${label}" TIMEOUT 300 ${lock})
    if(exclude STREQUAL "")
      set(exclude "-${prefix}*")
    else()
      string(APPEND exclude ":${prefix}*")
    endif()
  endforeach()
  if(exclude STREQUAL "")
    set(exclude "*")
  endif()
  gtest_discover_tests(${exe} TEST_FILTER "${exclude}" DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABEL}" TIMEOUT 300)
endfunction()
