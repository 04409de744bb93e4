# Files of the Debian package that are made at build time: gzip -9n, so that the same sources give
# the same bytes on every build (no name, no time stamp).

include(GNUInstallDirs)

# Compresses `source` into the build folder as `name`.gz and installs that into `destination`.
# `name` defaults to the source's file name.
function(logger_install_gzipped source destination)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    get_filename_component(ARG_NAME "${source}" NAME)
  endif()
  set(plain "${CMAKE_CURRENT_BINARY_DIR}/gzipped/${ARG_NAME}")
  add_custom_command(
    OUTPUT "${plain}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${plain}"
    COMMAND gzip -9nf "${plain}"
    DEPENDS "${source}"
    COMMENT "Compressing ${ARG_NAME}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${destination}_${ARG_NAME}" target)
  add_custom_target(${target} ALL DEPENDS "${plain}.gz")
  install(FILES "${plain}.gz" DESTINATION "${destination}")
endfunction()

# A manual page, section 1.
function(logger_install_man page)
  logger_install_gzipped("${page}" "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

# A program of the package: its relocations are all made, and then made read-only, before it runs.
function(logger_packaged_program target)
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
