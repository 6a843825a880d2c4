# `release`: the archive for users, build/Wirevoice-VERSION.zip, holding the
# Linux plug-ins of this build, the two Windows DLLs and CLAP modules and the
# Linux arm64 plug-ins of the cross builds, the VST 3 bundle with the modules
# of all four and the browser edition's page and module (by default where the
# windows-x64, windows-x86, linux-arm64 and web presets put them).
if(NOT TARGET wirevoice_vst2 OR NOT TARGET wirevoice_vst3 OR NOT TARGET wirevoice_lv2 OR NOT TARGET wirevoice_clap)
  message(STATUS "The release archive holds every edition; this build leaves one out: no release target")
  return()
endif()
set(WIREVOICE_WINDOWS_64_BUILD ${PROJECT_SOURCE_DIR}/build/windows-x64 CACHE PATH "The 64-bit Windows build for the release archive")
set(WIREVOICE_WINDOWS_32_BUILD ${PROJECT_SOURCE_DIR}/build/windows-x86 CACHE PATH "The 32-bit Windows build for the release archive")
set(WIREVOICE_LINUX_ARM64_BUILD ${PROJECT_SOURCE_DIR}/build/linux-arm64 CACHE PATH "The Linux arm64 build for the release archive")
# The browser edition (the web preset): its build, which lays out the page and
# the module in WIREVOICE_WEB_DIR.
set(WIREVOICE_WEB_BUILD ${PROJECT_SOURCE_DIR}/build/web-build CACHE PATH "The browser edition's build, for the release archive and its tests")
set(WIREVOICE_WEB_DIR ${PROJECT_SOURCE_DIR}/build/web CACHE PATH "Where the browser edition's build lays out the page, for its tests")
set(WIREVOICE_RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/Wirevoice-${PROJECT_VERSION}.zip)
# The archive's install note, with the version written in.
configure_file(${CMAKE_CURRENT_LIST_DIR}/release/INSTALL.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt @ONLY)
string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" linux_dir)
add_custom_target(release
  COMMAND ${CMAKE_COMMAND}
    -DOUT=${WIREVOICE_RELEASE_ARCHIVE}
    -DTOP=Wirevoice-${PROJECT_VERSION}
    -DLINUX_PLUGIN=$<TARGET_FILE:wirevoice_vst2>
    -DLINUX_CLAP=$<TARGET_FILE:wirevoice_clap>
    -DLINUX_LV2_BUNDLE=${WIREVOICE_LV2_BUNDLE_DIR}
    -DLINUX_DIR=${linux_dir}
    -DINSTALL_NOTE=${PROJECT_BINARY_DIR}/INSTALL.txt
    -DWINDOWS_64_BUILD=${WIREVOICE_WINDOWS_64_BUILD}
    -DWINDOWS_32_BUILD=${WIREVOICE_WINDOWS_32_BUILD}
    -DLINUX_ARM64_BUILD=${WIREVOICE_LINUX_ARM64_BUILD}
    -DWEB_BUILD=${WIREVOICE_WEB_BUILD}
    -DVST3_BUNDLE=${WIREVOICE_VST3_BUNDLE_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/ReleaseArchive.cmake
  DEPENDS wirevoice_vst2 wirevoice_lv2 wirevoice_vst3 wirevoice_clap
  VERBATIM)
