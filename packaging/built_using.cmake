# Run by CPack once the packages are built: adds the Built-Using field to
# the driver's package, which CPack cannot write itself. The package is
# unpacked and built again with dpkg-deb; its files, their times and
# owners stay as CPack made them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  if(NOT name MATCHES "^velmorat_.*\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CPACK_VELMORAT_DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${tree}/DEBIAN/control fields)
  set(control "")
  foreach(field IN LISTS fields)
    # Where dpkg-gencontrol puts it: after the dependencies, before the
    # section.
    if(field MATCHES "^Section:")
      string(APPEND control "Built-Using: ${CPACK_VELMORAT_DRIVER_BUILT_USING}\n")
    endif()
    if(NOT field MATCHES "^Built-Using:")
      string(APPEND control "${field}\n")
    endif()
  endforeach()
  if(NOT control MATCHES "\nBuilt-Using: ")
    message(FATAL_ERROR "${name} has no Section field to put Built-Using before")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${CPACK_VELMORAT_DPKG_DEB} --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
