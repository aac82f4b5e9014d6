# Installation and the Debian package: the driver, the simulator, their
# manual pages, and what a Debian package carries beside them (copyright,
# changelog, description, lintian overrides).
include(GNUInstallDirs)

# Manual pages and the changelog are installed gzipped, as man and Debian's
# tools expect them; -n keeps the file name and time out of the archive so
# that the same sources give the same package.
find_program(VELMORAT_GZIP gzip REQUIRED)
set(velmorat_gzipped)
function(velmorat_gzip source name)
  set(plain ${PROJECT_BINARY_DIR}/packaging/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${VELMORAT_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  set(velmorat_gzipped ${velmorat_gzipped} ${plain}.gz PARENT_SCOPE)
endfunction()
velmorat_gzip(${PROJECT_SOURCE_DIR}/docs/velmorat.1 velmorat.1)
velmorat_gzip(${PROJECT_SOURCE_DIR}/docs/velmorat-sim.1 velmorat-sim.1)
velmorat_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(velmorat_gzipped_docs ALL DEPENDS ${velmorat_gzipped})

install(TARGETS velmorat velmorat-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/velmorat.1.gz
              ${PROJECT_BINARY_DIR}/packaging/velmorat-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash completion for the options and the device after -d, where
# bash-completion looks for it by the command's name.
install(FILES packaging/velmorat.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME velmorat)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME velmorat)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmorat)
set(CPACK_PACKAGE_CONTACT "velmorat maintainers <maintainers@velmorat.invalid>")
# Given as text, not as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack escapes
# as XML. It passes through CPack's own configuration file on the way, so it
# holds no quotes, backslashes or semicolons.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The binaries are built with debug information for the tests and the
# valgrind run; the package ships them without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
