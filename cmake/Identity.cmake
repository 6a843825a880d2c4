# The text values of identity/identity.h, for what CMake writes itself (the
# LV2 description, the Windows version resources, the Debian package): each
# `inline constexpr char kSomeName[] = "...";` becomes WIREVOICE_SOME_NAME,
# kLv2Uri WIREVOICE_LV2_URI for example. The header stays the one place where
# they are written.
set(identity_header ${PROJECT_SOURCE_DIR}/identity/identity.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${identity_header})
file(STRINGS ${identity_header} identity_lines REGEX "^inline constexpr char k[A-Za-z0-9]+\\[\\] = \"[^\"\\\\]*\";$")
foreach(line IN LISTS identity_lines)
  string(REGEX REPLACE "^inline constexpr char k([A-Za-z0-9]+).*" "\\1" name "${line}")
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\";$" "\\1" value "${line}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
  string(TOUPPER "WIREVOICE_${name}" name)
  set(${name} "${value}")
endforeach()
foreach(required WIREVOICE_NAME WIREVOICE_VENDOR WIREVOICE_PACKAGE_NAME WIREVOICE_VST2_UNIQUE_ID_TEXT
                 WIREVOICE_LV2_URI WIREVOICE_LV2_CLASS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "cmake/Identity.cmake: ${required} not found in ${identity_header}")
  endif()
endforeach()
unset(identity_lines)

# The version resource of a Windows module (the name, version, ID and the
# icon that the Explorer and hosts show), one .rc per edition from the one
# template.
function(wirevoice_version_resource target)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set(WIREVOICE_ICON ${PROJECT_SOURCE_DIR}/identity/wirevoice.ico)
  configure_file(${PROJECT_SOURCE_DIR}/identity/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${WIREVOICE_ICON})
endfunction()
