# Packs the release archive: both Windows DLLs, the Linux plug-in, one VST 3
# bundle holding the Linux module, both Windows modules and moduleinfo.json,
# the browser edition and the install note. Run by the Linux build's
# `release` target:
#   cmake -DOUT=ZIP -DTOP=DIR_NAME -DLINUX_PLUGIN=SO -DLINUX_DIR=NAME -DINSTALL_NOTE=TXT
#         -DWINDOWS_64_BUILD=DIR -DWINDOWS_32_BUILD=DIR -DWEB_BUILD=DIR -DVST3_BUNDLE=DIR
#         -P ReleaseArchive.cmake
# Each Windows build and the web build must have been configured (cmake
# --preset windows-x64, cmake --preset windows-x86, cmake --preset web);
# what they make (the Windows builds' DLLs and VST 3 modules) is brought up
# to date here.
foreach(var OUT TOP LINUX_PLUGIN LINUX_DIR INSTALL_NOTE WINDOWS_64_BUILD WINDOWS_32_BUILD WEB_BUILD VST3_BUNDLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ReleaseArchive.cmake: ${var} is not set")
  endif()
endforeach()

set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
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
  if(NOT EXISTS ${build}/CMakeCache.txt)
    message(FATAL_ERROR "No Windows ${bits}-bit build in ${build}: configure it first "
                        "(cmake --preset ${preset_${bits}})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target Wirevoice wirevoice_vst3 RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Building the ${bits}-bit Wirevoice.dll and VST 3 module in ${build} failed")
  endif()
  file(COPY ${build}/plugin/Wirevoice.dll DESTINATION ${stage}/${TOP}/windows-${bits}-bit)
  set(module_dir Contents/${vst3_dir_${bits}})
  file(COPY ${build}/vst3/${bundle_name}/${module_dir} DESTINATION ${stage}/${TOP}/${bundle_name}/Contents)
endforeach()

if(NOT EXISTS ${WEB_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "No browser edition build in ${WEB_BUILD}: configure it first (cmake --preset web)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WEB_BUILD} --target wirevoice_wasm wirevoice_page
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Building the browser edition in ${WEB_BUILD} failed")
endif()
include(${WEB_BUILD}/web/layout.cmake)  # WEB_DIR, WEB_FILES
foreach(file IN LISTS WEB_FILES)
  get_filename_component(folder ${file} DIRECTORY)
  file(COPY ${WEB_DIR}/${file} DESTINATION ${stage}/${TOP}/web/${folder})
endforeach()

file(COPY ${LINUX_PLUGIN} DESTINATION ${stage}/${TOP}/${LINUX_DIR})
file(COPY ${INSTALL_NOTE} DESTINATION ${stage}/${TOP})

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip ${TOP}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Packing ${OUT} failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "Release archive: ${OUT}")
