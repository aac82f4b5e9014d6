# The usual hardening of a Linux program: position independent (so that the
# loader can place it at random), canaries on stack buffers, the checked
# variants of the C library's string and memory calls, and relocations
# resolved at start and then made read-only.
include(CheckPIESupported)
check_pie_supported()

function(velmorat_harden target)
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  # The checked calls need the optimiser, and the sanitizers bring checks of
  # their own that do not mix with them.
  if(NOT VELMORAT_SANITIZE)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
endfunction()
