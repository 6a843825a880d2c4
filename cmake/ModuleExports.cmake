# A Linux plug-in module exports exactly the entries its version script names
# and no symbol of the libraries linked into it, and every symbol it uses is
# resolved when it is linked, so that a missing one fails the build and not
# the host's load. In a sanitized clang build the sanitizer runtime comes
# from the loading program (see Sanitize.cmake), so that check is left out.
function(wirevoice_module_exports target version_script)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script}
    -Wl,--exclude-libs,ALL)
  if(NOT WIREVOICE_RUNTIME_FROM_HOST)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endfunction()
