# Packs python3-wirevoice, the Python edition's Debian package. Run by the
# `deb` target after the main package:
#   cmake -DBUILD=DIR -DSOURCE=DIR -DOUT=DEB -DVERSION=V -DARCH=A -DMAINTAINER=M
#         -DPYTHON_DIR=D -DPYTHON_VERSION=X.Y -DSTRIP=S -P DebPythonPackage.cmake
# Installs the python component, moves the package to Debian's folder for
# Python 3 modules, and builds the package with dpkg-deb.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DebCommon.cmake)
foreach(var BUILD SOURCE OUT VERSION ARCH MAINTAINER PYTHON_DIR PYTHON_VERSION STRIP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "DebPythonPackage.cmake: ${var} is not set")
  endif()
endforeach()

set(stage ${BUILD}/deb-python-stage)
set(root ${stage}/root)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${root}/DEBIAN)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}/install
          ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr --component python --strip
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Installing the python component into ${stage}/install failed")
endif()
# The site folder configured may be the interpreter's own (/usr/local/...);
# Debian's packages keep modules in /usr/lib/python3/dist-packages.
if(IS_ABSOLUTE "${PYTHON_DIR}")
  set(installed ${stage}/install${PYTHON_DIR}/wirevoice)
else()
  set(installed ${stage}/install/usr/${PYTHON_DIR}/wirevoice)
endif()
set(site ${root}/usr/lib/python3/dist-packages)
file(MAKE_DIRECTORY ${site} ${root}/usr/bin)
file(RENAME ${installed} ${site}/wirevoice)
file(RENAME ${stage}/install/usr/bin/wirevoice-corpus ${root}/usr/bin/wirevoice-corpus)
# The command runs Debian's interpreter, whatever the build used.
file(READ ${root}/usr/bin/wirevoice-corpus script)
string(REGEX REPLACE "^#![^\n]*" "#!/usr/bin/python3" script "${script}")
file(WRITE ${root}/usr/bin/wirevoice-corpus "${script}")
# The plug-in beside the module is a plain file to the install: stripped here.
deb_elf_files(${root} elves)
foreach(elf IN LISTS elves)
  execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded ${elf}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} ${elf} failed")
  endif()
endforeach()

set(man ${root}/usr/share/man/man1)
file(MAKE_DIRECTORY ${man})
file(READ ${SOURCE}/docs/wirevoice-corpus.1 page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${man}/wirevoice-corpus.1 "${page}")
deb_gzip(${man}/wirevoice-corpus.1)
deb_documents(${root} python3-wirevoice ${SOURCE} ${VERSION} ${MAINTAINER})

deb_permissions(${root})
deb_library_depends(${stage} ${root} ${ARCH} python3-wirevoice depends)
deb_size_and_sums(${root} kib)
# The module is built for one Python version.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${PYTHON_VERSION}")
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
set(python_range "python3 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}~), python3 (<< ${CMAKE_MATCH_1}.${next_minor})")
deb_build(${root}
"Package: python3-wirevoice
Source: wirevoice
Version: ${VERSION}
Architecture: ${ARCH}
Maintainer: ${MAINTAINER}
Installed-Size: ${kib}
Depends: ${depends}, ${python_range}, python3-numpy
Recommends: python3-distributed, python3-soundfile
Section: python
Priority: optional
Description: voice-channel audio effect for Python, and a corpus renderer on Dask
 Wirevoice gives any signal the narrow, coarse sound of a voice channel, a
 telephone or radio line, bit for bit the same on every machine. This package
 is its Python edition: the module wirevoice processes numpy arrays and renders
 audio files exactly as the wirevoice program does, and the command
 wirevoice-corpus renders whole speech corpora on a Dask cluster (the
 embedded one of a machine, or an existing one), resumably.
"
  ${OUT})
file(REMOVE_RECURSE ${stage})
message(STATUS "Built ${OUT}")
