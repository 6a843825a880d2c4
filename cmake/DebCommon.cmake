# The steps every Debian package of this project takes, for the pack scripts
# (DebPackage.cmake, DebPythonPackage.cmake), run with cmake -P.

# The copyright (the licence's terms) and the changelog, gzipped, into
# ROOT/usr/share/doc/PACKAGE, as Debian policy asks of every package.
function(deb_documents root package source version maintainer)
  set(doc ${root}/usr/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(READ ${source}/cmake/deb/copyright.in copyright)
  string(REPLACE "@MAINTAINER@" "${maintainer}" copyright "${copyright}")
  file(STRINGS ${source}/LICENSE license_lines)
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

  file(STRINGS ${source}/cmake/deb/changelog first_line LIMIT_COUNT 1)
  if(NOT first_line MATCHES "^wirevoice \\(${version}\\) ")
    message(FATAL_ERROR "cmake/deb/changelog starts with '${first_line}': its first entry must be "
                        "for this version, ${version}")
  endif()
  configure_file(${source}/cmake/deb/changelog ${doc}/changelog COPYONLY)
  deb_gzip(${doc}/changelog)
endfunction()

function(deb_gzip)
  foreach(file IN LISTS ARGN)
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${file} failed")
    endif()
  endforeach()
endfunction()

# Owner root (dpkg-deb sets it), directories and programs 0755, the rest
# (plug-ins too: hosts load them, nobody runs them) 0644.
function(deb_permissions root)
  file(CHMOD_RECURSE ${root}/usr FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(GLOB programs ${root}/usr/bin/*)
  if(programs)
    file(CHMOD ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

# The ELF files below ROOT/usr.
function(deb_elf_files root out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/usr/*)
  set(elves "")
  foreach(file IN LISTS files)
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elves ${file})
    endif()
  endforeach()
  set(${out} "${elves}" PARENT_SCOPE)
endfunction()

# The libraries the ELF files need, as package dependencies of the
# package's architecture; dpkg-shlibdeps wants a source tree's control file.
function(deb_library_depends stage root arch package out)
  deb_elf_files(${root} files)
  set(elves "")
  foreach(file IN LISTS files)
    list(APPEND elves -e${file})
  endforeach()
  file(WRITE ${stage}/debian/control "Source: wirevoice\n\nPackage: ${package}\nArchitecture: any\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch} dpkg-shlibdeps -O ${elves}
    WORKING_DIRECTORY ${stage}
    OUTPUT_VARIABLE substvars ERROR_VARIABLE shlibdeps_errors RESULT_VARIABLE failed)
  if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed:\n${shlibdeps_errors}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Installed-Size (kibibytes, rounded up per file as dpkg counts them) into
# OUT, and DEBIAN/md5sums written.
function(deb_size_and_sums root out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(kib 0)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(SIZE ${root}/${file} bytes)
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    file(MD5 ${root}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  set(${out} ${kib} PARENT_SCOPE)
endfunction()

# DEBIAN/control as given, then the package itself.
function(deb_build root control out)
  file(WRITE ${root}/DEBIAN/control "${control}")
  file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${out}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb failed to build ${out}")
  endif()
endfunction()
