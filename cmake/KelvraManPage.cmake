# kelvra_install_man_page(NAME): installs the manual page docs/man/NAME.1 into
# section 1, with the project's version put in for @PROJECT_VERSION@, and
# compressed as Debian keeps manual pages: gzip -9n stores no name and no time,
# so the same page always gives the same bytes.
function(kelvra_install_man_page name)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${name}.1 ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}.1"
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
