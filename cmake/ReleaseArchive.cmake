# Packs the release archive: both Windows DLLs and CLAP modules, the Linux
# plug-ins (VST 2 library, CLAP module and LV2 bundle) for x86-64 and for arm64, one VST 3 bundle holding
# both Linux modules, both Windows modules and moduleinfo.json, the browser
# edition and the install note. Run by the Linux build's `release` target:
#   cmake -DOUT=ZIP -DTOP=DIR_NAME -DLINUX_PLUGIN=SO -DLINUX_CLAP=CLAP -DLINUX_LV2_BUNDLE=DIR -DLINUX_DIR=NAME
#         -DINSTALL_NOTE=TXT -DWINDOWS_64_BUILD=DIR -DWINDOWS_32_BUILD=DIR
#         -DLINUX_ARM64_BUILD=DIR -DWEB_BUILD=DIR -DVST3_BUNDLE=DIR -P ReleaseArchive.cmake
# Each cross build must have been configured (cmake --preset windows-x64,
# cmake --preset windows-x86, cmake --preset linux-arm64, cmake --preset web);
# what they make is brought up to date here.
foreach(var OUT TOP LINUX_PLUGIN LINUX_CLAP LINUX_LV2_BUNDLE LINUX_DIR INSTALL_NOTE WINDOWS_64_BUILD
            WINDOWS_32_BUILD LINUX_ARM64_BUILD WEB_BUILD VST3_BUNDLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ReleaseArchive.cmake: ${var} is not set")
  endif()
endforeach()

# Brings the targets of a cross build up to date, or says how to configure it.
function(build_cross what build preset)
  if(NOT EXISTS ${build}/CMakeCache.txt)
    message(FATAL_ERROR "No ${what} build in ${build}: configure it first (cmake --preset ${preset})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Building ${ARGN} in ${build} failed")
  endif()
endfunction()

# A Linux module packed for one machine must be built for it: its ELF
# header's machine field (at byte 18, little-endian) says which.
function(expect_machine file name code)
  file(READ ${file} machine OFFSET 18 LIMIT 2 HEX)
  if(NOT machine STREQUAL code)
    message(FATAL_ERROR "${file} is not built for ${name} (ELF machine ${machine})")
  endif()
endfunction()

# A failed run leaves no archive behind, not even an older one.
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage} ${OUT})
set(preset_64 windows-x64)
set(preset_32 windows-x86)
set(vst3_dir_64 x86_64-win)
set(vst3_dir_32 x86-win)
# The Linux build's bundle first (its module and moduleinfo.json), then each
# Windows build's module into its folder of the same bundle.
file(COPY ${VST3_BUNDLE} DESTINATION ${stage}/${TOP})
get_filename_component(bundle_name ${VST3_BUNDLE} NAME)
foreach(bits 64 32)
  set(build ${WINDOWS_${bits}_BUILD})
  build_cross("Windows ${bits}-bit" ${build} ${preset_${bits}} wirevoice_vst2 wirevoice_vst3 wirevoice_clap)
  file(COPY ${build}/vst2/Wirevoice.dll ${build}/clap/Wirevoice.clap DESTINATION ${stage}/${TOP}/windows-${bits}-bit)
  set(module_dir Contents/${vst3_dir_${bits}})
  file(COPY ${build}/vst3/${bundle_name}/${module_dir} DESTINATION ${stage}/${TOP}/${bundle_name}/Contents)
endforeach()

build_cross("browser edition" ${WEB_BUILD} web wirevoice_wasm wirevoice_page)
include(${WEB_BUILD}/web/layout.cmake)  # WEB_DIR, WEB_FILES
foreach(file IN LISTS WEB_FILES)
  get_filename_component(folder ${file} DIRECTORY)
  file(COPY ${WEB_DIR}/${file} DESTINATION ${stage}/${TOP}/web/${folder})
endforeach()

file(COPY ${LINUX_PLUGIN} ${LINUX_CLAP} ${LINUX_LV2_BUNDLE} DESTINATION ${stage}/${TOP}/${LINUX_DIR})
build_cross("Linux arm64" ${LINUX_ARM64_BUILD} linux-arm64 wirevoice_vst2 wirevoice_lv2 wirevoice_vst3 wirevoice_clap)
file(COPY ${LINUX_ARM64_BUILD}/vst2/Wirevoice.so ${LINUX_ARM64_BUILD}/clap/Wirevoice.clap
          ${LINUX_ARM64_BUILD}/lv2/wirevoice.lv2
     DESTINATION ${stage}/${TOP}/linux-aarch64)
file(COPY ${LINUX_ARM64_BUILD}/vst3/${bundle_name}/Contents/aarch64-linux
     DESTINATION ${stage}/${TOP}/${bundle_name}/Contents)
foreach(module Wirevoice.so Wirevoice.clap wirevoice.lv2/wirevoice.so)
  if(LINUX_DIR STREQUAL "linux-x86_64")
    expect_machine(${stage}/${TOP}/${LINUX_DIR}/${module} x86-64 3e00)
  endif()
  expect_machine(${stage}/${TOP}/linux-aarch64/${module} arm64 b700)
endforeach()
if(LINUX_DIR STREQUAL "linux-x86_64")
  expect_machine(${stage}/${TOP}/${bundle_name}/Contents/x86_64-linux/Wirevoice.so x86-64 3e00)
endif()
expect_machine(${stage}/${TOP}/${bundle_name}/Contents/aarch64-linux/Wirevoice.so arm64 b700)
file(COPY ${INSTALL_NOTE} DESTINATION ${stage}/${TOP})

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip ${TOP}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Packing ${OUT} failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "Release archive: ${OUT}")
