# Installation and the downloads: on Linux the two Debian packages, velmorat
# (the driver) and velmorat-sim (the register simulator), each with its
# manual page and what every Debian package carries (copyright, changelog,
# description); for Windows a ZIP of velmorat.exe with its README, manual
# and licence as text that Windows shows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME velmorat)
set(CPACK_PACKAGE_VENDOR "The velmorat developers")
set(CPACK_PACKAGE_CONTACT "velmorat maintainers <maintainers@velmorat.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmorat.example.org/")
# The binaries are built with debug information for the tests and the
# valgrind run; the downloads ship them without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  # Text for Windows: CR LF line ends, so that every editor there shows the
  # lines; the manual page is rendered once here, since Windows has no man.
  find_program(VELMORAT_GROFF groff REQUIRED)
  set(windows_texts)
  function(velmorat_windows_text source name)
    set(text ${PROJECT_BINARY_DIR}/windows/${name})
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DTEXT=${text} -DGROFF=${ARGN} -P
              ${PROJECT_SOURCE_DIR}/packaging/windows_text.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/packaging/windows_text.cmake
      VERBATIM)
    set(windows_texts ${windows_texts} ${text} PARENT_SCOPE)
  endfunction()
  # The ZIP's reader runs the driver, not builds it: its README is the
  # Windows user's guide, not the developers' README.md.
  velmorat_windows_text(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt README.txt)
  velmorat_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  velmorat_windows_text(${PROJECT_SOURCE_DIR}/NEWS.md NEWS.txt)
  velmorat_windows_text(${PROJECT_SOURCE_DIR}/docs/velmorat.1 velmorat.txt ${VELMORAT_GROFF})
  add_custom_target(velmorat_windows_texts ALL DEPENDS ${windows_texts})

  install(TARGETS velmorat RUNTIME DESTINATION .)
  install(FILES ${windows_texts} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  # velmorat-0.1.0-win64.zip, which unpacks into a folder of that name.
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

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
# The driver's other documents go gzipped as Debian has them once they are
# over 4 KB; the size is looked at again whenever the document changes.
set(velmorat_driver_docs)
foreach(document README.md NEWS.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${document})
  file(SIZE ${PROJECT_SOURCE_DIR}/${document} size)
  if(size GREATER 4096)
    velmorat_gzip(${PROJECT_SOURCE_DIR}/${document} ${document})
    list(APPEND velmorat_driver_docs ${PROJECT_BINARY_DIR}/packaging/${document}.gz)
  else()
    list(APPEND velmorat_driver_docs ${PROJECT_SOURCE_DIR}/${document})
  endif()
endforeach()
add_custom_target(velmorat_gzipped_docs ALL DEPENDS ${velmorat_gzipped})

# Each package is one component; its documents go to the folder of its own
# name, as Debian wants them.
install(TARGETS velmorat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT driver)
install(FILES ${PROJECT_BINARY_DIR}/packaging/velmorat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT driver)
install(FILES ${velmorat_driver_docs} packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmorat COMPONENT driver)
# bash completion for the options and the device after -d, where
# bash-completion looks for it by the command's name.
install(FILES packaging/velmorat.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME velmorat
        COMPONENT driver)

install(TARGETS velmorat-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
install(FILES ${PROJECT_BINARY_DIR}/packaging/velmorat-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT simulator)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmorat-sim COMPONENT simulator)

# The compilers' version strings (.comment) tell a user nothing; whatever is
# stripped loses them too: the packages and `cmake --install --strip`.
foreach(program velmorat velmorat-sim)
  if(program STREQUAL "velmorat")
    set(component driver)
  else()
    set(component simulator)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT ${component})
endforeach()

# The override says why the static driver is meant to be static; it is for
# lintian on the package, so a plain `cmake --install` leaves it out.
if(VELMORAT_STATIC_DRIVER AND NOT VELMORAT_SANITIZE)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME velmorat COMPONENT driver EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL driver simulator)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME velmorat)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME velmorat-sim)
# The static driver needs no library at all; a dynamic one (for valgrind)
# needs what it links.
if(VELMORAT_STATIC_DRIVER AND NOT VELMORAT_SANITIZE)
  set(CPACK_DEBIAN_DRIVER_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_DRIVER_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SHLIBDEPS ON)
# The static driver carries code of the C library and of GCC's runtime
# libraries, so its package names the Debian sources of that code, in the
# versions it was linked with, as Debian's own static packages do. They are
# read from the packages that hold the archives this compiler links.
# (CPack writes no such field: packaging/built_using.cmake adds it to the
# built package.)
if(VELMORAT_STATIC_DRIVER AND NOT VELMORAT_SANITIZE)
  find_program(VELMORAT_DPKG_QUERY dpkg-query)
  find_program(VELMORAT_DPKG_DEB dpkg-deb)
  set(built_using)
  if(VELMORAT_DPKG_QUERY AND VELMORAT_DPKG_DEB)
    foreach(archive libc.a libgcc.a libgcc_eh.a libstdc++.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
                      OUTPUT_VARIABLE archive_path OUTPUT_STRIP_TRAILING_WHITESPACE)
      file(REAL_PATH "${archive_path}" archive_path)
      execute_process(COMMAND ${VELMORAT_DPKG_QUERY} -S ${archive_path} OUTPUT_VARIABLE owner
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE unowned ERROR_QUIET)
      if(unowned)
        message(WARNING "no Debian package holds ${archive_path}: the velmorat package names no source for it")
        continue()
      endif()
      string(REGEX REPLACE ":[^:]*$" "" owner "${owner}")
      execute_process(COMMAND ${VELMORAT_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})" ${owner}
                      OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      list(APPEND built_using "${source}")
    endforeach()
    list(REMOVE_DUPLICATES built_using)
  endif()
  if(built_using)
    list(JOIN built_using ", " CPACK_VELMORAT_DRIVER_BUILT_USING)
    set(CPACK_VELMORAT_DPKG_DEB ${VELMORAT_DPKG_DEB})
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/built_using.cmake)
  else()
    message(WARNING "dpkg-query cannot tell the sources the static driver carries: its package has no Built-Using")
  endif()
endif()
# Given as text, not as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack escapes
# as XML. It passes through CPack's own configuration file on the way, so it
# holds no quotes, backslashes or semicolons. The first line of each is its
# package's summary; CPack would put the project's one summary before both,
# unless the summary is CPack's own default, which it leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_DEBIAN_DRIVER_DESCRIPTION)
file(READ ${PROJECT_SOURCE_DIR}/packaging/description-sim.txt CPACK_DEBIAN_SIMULATOR_DESCRIPTION)
include(CPack)
