# Packs the Debian package. Run by the `deb` target:
#   cmake -DBUILD=DIR -DSOURCE=DIR -DOUT=DEB -DVERSION=V -DARCH=A -DMAINTAINER=M -DPACKAGE=P -DNAME=N
#         -P DebPackage.cmake
# Installs the build's components into a staging root below /usr, adds the
# manual page, copyright and changelog, finds the dependencies with
# dpkg-shlibdeps and builds the package with dpkg-deb.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DebCommon.cmake)
foreach(var BUILD SOURCE OUT VERSION ARCH MAINTAINER PACKAGE NAME)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "DebPackage.cmake: ${var} is not set (for ARCH: set WIREVOICE_DEB_ARCH)")
  endif()
endforeach()
foreach(tool dpkg-deb dpkg-shlibdeps gzip)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "${tool} not found: sh scripts/install-deps.sh scripts/packages/deb.txt installs it")
  endif()
endforeach()

set(stage ${BUILD}/deb-stage)
set(root ${stage}/root)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${root}/DEBIAN)

# Every component there is; one that this build does not have installs nothing.
foreach(component tools vst2 lv2 vst3 clap pipewire)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
            ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr --component ${component} --strip
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Installing the ${component} component into ${root} failed")
  endif()
endforeach()
foreach(required usr/bin/wirevoice usr/lib/vst/Wirevoice.so usr/lib/lv2/wirevoice.lv2/manifest.ttl
                 usr/share/wirevoice/pipewire/wirevoice-microphone.conf)
  if(NOT EXISTS ${root}/${required})
    message(FATAL_ERROR "The package needs /${required}; the build installs elsewhere (are "
                        "WIREVOICE_VST_DIR and WIREVOICE_LV2_DIR relative paths, as by default?)")
  endif()
endforeach()
file(GLOB_RECURSE stray LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
foreach(file IN LISTS stray)
  if(NOT file MATCHES "^(usr/|DEBIAN/)")
    message(FATAL_ERROR "The build installs /${file}, outside /usr")
  endif()
endforeach()

# Documentation: the manual page, the copyright and the changelog.
set(man ${root}/usr/share/man/man1)
file(MAKE_DIRECTORY ${man})
# (written by the build from docs/wirevoice.1.in, with the version)
file(COPY ${BUILD}/docs/wirevoice.1 DESTINATION ${man})
deb_gzip(${man}/wirevoice.1)
deb_documents(${root} ${PACKAGE} ${SOURCE} ${VERSION} ${MAINTAINER})

deb_permissions(${root})
deb_library_depends(${stage} ${root} ${ARCH} ${PACKAGE} depends)
deb_size_and_sums(${root} kib)

# The editions the package holds, for its description.
set(editions "VST 2")
set(folders "The package holds the VST 2 plug-in (/usr/lib/vst),")
if(EXISTS ${root}/usr/lib/vst3)
  string(APPEND editions ", VST 3")
  string(APPEND folders "\n the VST 3 bundle (/usr/lib/vst3),")
endif()
if(EXISTS ${root}/usr/lib/clap)
  string(APPEND editions ", CLAP")
  string(APPEND folders "\n the CLAP module (/usr/lib/clap),")
endif()
set(editions "${editions} and LV2 plug-ins")
set(folders "${folders}\n the LV2 plug-in (/usr/lib/lv2) and the wirevoice program,")
deb_build(${root}
"Package: ${PACKAGE}
Version: ${VERSION}
Architecture: ${ARCH}
Maintainer: ${MAINTAINER}
Installed-Size: ${kib}
Depends: ${depends}
Section: sound
Priority: optional
Description: voice-channel audio effect: ${editions}, and a renderer
 ${NAME} is a stereo audio effect that gives any signal the narrow, coarse
 sound of a voice channel, a telephone or radio line: a trace of noise, three
 high-pass sections at 252 Hz, a quantiser that keeps only steps of 1/64 of
 full scale, and three low-pass sections at 4166.7 Hz per channel. It has no
 controls, and its output is the same, bit for bit, on every machine.
 .
 ${folders}
 which renders audio files of any format libsndfile reads through the
 plug-in, many at a time. Two PipeWire configurations in
 /usr/share/wirevoice/pipewire, for a user to turn on, run the LV2 plug-in
 live: \"Wirevoice microphone\", a virtual microphone, and \"Wirevoice output\",
 a virtual output.
"
  ${OUT})
file(REMOVE_RECURSE ${stage})
message(STATUS "Built ${OUT}")
