# Windows builds run their test programs under Wine, all in one prefix that a
# fixture boots at the start of each ctest run and stops at its end.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WIREVOICE_WINE_BITS 64)
else()
  set(WIREVOICE_WINE_BITS 32)
endif()
set(WIREVOICE_WINE_RUN sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${WIREVOICE_WINE_BITS})
set(WIREVOICE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix that the tests boot and use")

# A path of this build as a Windows program under Wine sees it (drive Z: is /).
function(wirevoice_wine_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
wirevoice_wine_path(WIREVOICE_PLUGIN_PATH "${PROJECT_BINARY_DIR}/vst2/Wirevoice.dll")
string(REPLACE "\\" "\\\\" WIREVOICE_PLUGIN_PATH "${WIREVOICE_PLUGIN_PATH}")  # a C string

add_test(NAME wine_prefix_start
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh start ${WIREVOICE_WINE_BITS})
add_test(NAME wine_prefix_stop
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh stop ${WIREVOICE_WINE_BITS})
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 400
  ENVIRONMENT WINEPREFIX=${WIREVOICE_WINEPREFIX})
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60
  ENVIRONMENT WINEPREFIX=${WIREVOICE_WINEPREFIX})

# A test that runs Windows programs under Wine in the fixture's prefix.
function(wirevoice_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 700
    ENVIRONMENT WINEPREFIX=${WIREVOICE_WINEPREFIX})
endfunction()

function(wirevoice_wine_gtest target)
  wirevoice_wine_test(${target} ${WIREVOICE_WINE_RUN} --gtest $<TARGET_FILE:${target}>)
endfunction()
