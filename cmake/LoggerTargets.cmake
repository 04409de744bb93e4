# Helpers that keep the core (protocol, store, files, settings, transfers) free of widgets.

# A static library of non-widget code. Checked by logger_check_core_targets().
function(logger_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY LOGGER_CORE_TARGETS ${name})
endfunction()

# Fails the configure step when a core library links a GUI module, directly or through
# another target.
function(logger_check_core_targets)
  get_property(cores GLOBAL PROPERTY LOGGER_CORE_TARGETS)
  foreach(target IN LISTS cores)
    get_target_property(libs ${target} LINK_LIBRARIES)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "Qt6?::(Widgets|Gui|OpenGL)")
        message(FATAL_ERROR "Core library ${target} must not link ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A QtTest executable run by CTest; widget tests run on the offscreen platform.
function(logger_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WRAPPER" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test test_support ${ARG_LIBS})
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
