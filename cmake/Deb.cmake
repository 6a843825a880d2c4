# `deb`: the Debian package build/wirevoice_VERSION_ARCH.deb of this build:
# the wirevoice program, the VST 2 plug-in, the LV2 bundle (and every other
# edition installed with its own component, such as vst3), its manual page,
# copyright and changelog. Built for the target's architecture, so that a
# cross build packages for the machine it builds for.
if(NOT TARGET wirevoice OR NOT TARGET wirevoice_vst2 OR NOT TARGET wirevoice_lv2)
  return()  # the package is built around the program, with the VST 2 and LV2 plug-ins
endif()

# The Debian name of the target's architecture.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(x86_64|amd64)$")
  set(deb_arch amd64)
elseif(processor MATCHES "^(aarch64|arm64)$")
  set(deb_arch arm64)
elseif(processor MATCHES "^i[3-6]86$")
  set(deb_arch i386)
elseif(processor MATCHES "^armv7")
  set(deb_arch armhf)
elseif(processor MATCHES "^(riscv64|ppc64le|s390x)$")
  string(REPLACE "ppc64le" "ppc64el" deb_arch "${processor}")
else()
  set(deb_arch "")
endif()
set(WIREVOICE_DEB_ARCH "${deb_arch}" CACHE STRING "The Debian architecture of the package (from CMAKE_SYSTEM_PROCESSOR)")
set(WIREVOICE_DEB_MAINTAINER "The ${WIREVOICE_VENDOR} developers <${WIREVOICE_PACKAGE_NAME}@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(WIREVOICE_DEB ${CMAKE_BINARY_DIR}/${WIREVOICE_PACKAGE_NAME}_${PROJECT_VERSION}_${WIREVOICE_DEB_ARCH}.deb)

add_custom_target(deb
  COMMAND ${CMAKE_COMMAND}
    -DBUILD=${CMAKE_BINARY_DIR}
    -DSOURCE=${PROJECT_SOURCE_DIR}
    -DOUT=${WIREVOICE_DEB}
    -DVERSION=${PROJECT_VERSION}
    -DARCH=${WIREVOICE_DEB_ARCH}
    -DMAINTAINER=${WIREVOICE_DEB_MAINTAINER}
    -DPACKAGE=${WIREVOICE_PACKAGE_NAME}
    -DNAME=${WIREVOICE_NAME}
    -P ${CMAKE_CURRENT_LIST_DIR}/DebPackage.cmake
  COMMENT "Packing ${WIREVOICE_DEB}"
  VERBATIM)

# The Python edition's own package beside it, when the edition is built.
if(TARGET wirevoice_python)
  set(WIREVOICE_PYTHON_DEB ${CMAKE_BINARY_DIR}/python3-wirevoice_${PROJECT_VERSION}_${WIREVOICE_DEB_ARCH}.deb)
  add_custom_command(TARGET deb POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${WIREVOICE_PYTHON_DEB}
      -DVERSION=${PROJECT_VERSION} -DARCH=${WIREVOICE_DEB_ARCH} -DMAINTAINER=${WIREVOICE_DEB_MAINTAINER}
      -DPYTHON_DIR=${WIREVOICE_PYTHON_DIR} -DPYTHON_VERSION=${WIREVOICE_PYTHON_VERSION} -DSTRIP=${CMAKE_STRIP}
      -P ${CMAKE_CURRENT_LIST_DIR}/DebPythonPackage.cmake
    COMMENT "Packing ${WIREVOICE_PYTHON_DEB}"
    VERBATIM)
  add_dependencies(deb wirevoice_python_package)
endif()

# The package holds whatever the editions' folders install: it depends on
# all their targets, whichever of those folders this build has (known only
# once the whole tree is read).
function(wirevoice_deb_depends)
  get_directory_property(folders DIRECTORY ${PROJECT_SOURCE_DIR} SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
    get_filename_component(name ${folder} NAME)
    if(name MATCHES "^(vst2|lv2|vst3|clap|tools)$" AND targets)
      add_dependencies(deb ${targets})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL wirevoice_deb_depends)
