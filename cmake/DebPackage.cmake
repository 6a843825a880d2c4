# Packs the Debian package. Run by the `deb` target:
#   cmake -DBUILD=DIR -DSOURCE=DIR -DOUT=DEB -DVERSION=V -DARCH=A -DMAINTAINER=M -DPACKAGE=P -DNAME=N
#         -P DebPackage.cmake
# Installs the build's components into a staging root below /usr, adds the
# manual page, copyright and changelog, finds the dependencies with
# dpkg-shlibdeps and builds the package with dpkg-deb.
cmake_minimum_required(VERSION 3.25)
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
set(doc ${root}/usr/share/doc/${PACKAGE})
set(man ${root}/usr/share/man/man1)
file(MAKE_DIRECTORY ${doc} ${man})
# (written by the build from docs/wirevoice.1.in, with the version)
file(COPY ${BUILD}/docs/wirevoice.1 DESTINATION ${man})

file(READ ${SOURCE}/cmake/deb/copyright.in copyright)
string(REPLACE "@MAINTAINER@" "${MAINTAINER}" copyright "${copyright}")
file(STRINGS ${SOURCE}/LICENSE license_lines)
set(in_terms FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_terms TRUE)
  endif()
  if(in_terms)
    if(line STREQUAL "")
      string(APPEND copyright " .\n")
    else()
      string(APPEND copyright " ${line}\n")
    endif()
  endif()
endforeach()
file(WRITE ${doc}/copyright "${copyright}")

file(STRINGS ${SOURCE}/cmake/deb/changelog first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^${PACKAGE} \\(${VERSION}\\) ")
  message(FATAL_ERROR "cmake/deb/changelog starts with '${first_line}': its first entry must be "
                      "for this version, ${VERSION}")
endif()
configure_file(${SOURCE}/cmake/deb/changelog ${doc}/changelog COPYONLY)
foreach(file ${man}/wirevoice.1 ${doc}/changelog)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

# Owner root (dpkg-deb sets it), directories and programs 0755, the rest
# (plug-ins too: hosts load them, nobody runs them) 0644.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/usr/*)
file(CHMOD_RECURSE ${root}/usr FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GLOB programs ${root}/usr/bin/*)
file(CHMOD ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

# The libraries the ELF files need, as package dependencies of the
# package's architecture; dpkg-shlibdeps wants a source tree's control file.
set(elves "")
foreach(file IN LISTS files)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elves -e${file})
  endif()
endforeach()
file(WRITE ${stage}/debian/control "Source: ${PACKAGE}\n\nPackage: ${PACKAGE}\nArchitecture: any\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${ARCH} dpkg-shlibdeps -O ${elves}
  WORKING_DIRECTORY ${stage}
  OUTPUT_VARIABLE substvars ERROR_VARIABLE shlibdeps_errors RESULT_VARIABLE failed)
if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${shlibdeps_errors}")
endif()
set(depends "${CMAKE_MATCH_1}")

# Installed-Size: kibibytes, rounded up per file as dpkg counts them.
set(kib 0)
foreach(file IN LISTS files)
  file(SIZE ${file} bytes)
  math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
endforeach()
set(md5sums "")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
list(SORT files)
foreach(file IN LISTS files)
  file(MD5 ${root}/${file} sum)
  string(APPEND md5sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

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
file(WRITE ${root}/DEBIAN/control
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
")
file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${OUT}
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb failed to build ${OUT}")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "Built ${OUT}")
