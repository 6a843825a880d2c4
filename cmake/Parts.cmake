# Which editions and parts a build makes. Each is an option: ON, OFF, or AUTO
# (the default for the parts that need more than the compiler), which builds
# it when the packages it needs are found and otherwise says in one line which
# package turns it on. ON makes a missing package an error.
#
#   WIREVOICE_VST2     the VST 2 plug-in, Wirevoice.so / Wirevoice.dll
#   WIREVOICE_VST3     the VST 3 bundle, Wirevoice.vst3
#   WIREVOICE_LV2      the LV2 bundle, wirevoice.lv2 (Linux; lv2-dev)
#   WIREVOICE_PROGRAM  the wirevoice program (Linux; libsndfile1-dev)
#   WIREVOICE_TESTS    the test suite (libgtest-dev; googletest for Windows)
#   WIREVOICE_BENCH    the benchmark (libbenchmark-dev)

option(WIREVOICE_VST2 "Build the VST 2 edition" ON)
option(WIREVOICE_VST3 "Build the VST 3 edition" ON)

# wirevoice_part(VAR "what it is" FOUND "the package that turns it on")
# turns VAR, ON, OFF or AUTO, into ON or OFF for this build.
function(wirevoice_part var what found package)
  set(${var} AUTO CACHE STRING "${what}: ON, OFF or AUTO (when ${package} is installed)")
  set_property(CACHE ${var} PROPERTY STRINGS AUTO ON OFF)
  set(value "${${var}}")
  if(value STREQUAL "AUTO")
    if(found)
      set(value ON)
    else()
      message(STATUS "${what}: left out, ${package} not found (installing it turns it on)")
      set(value OFF)
    endif()
  elseif(value AND NOT found)
    message(FATAL_ERROR "${what}: ${var} is ON, but ${package} is not found")
  endif()
  if(value)
    set(value ON)
  else()
    set(value OFF)
  endif()
  set(${var} ${value} PARENT_SCOPE)
endfunction()

if(WIREVOICE_WASM)
  return()
endif()

# The Linux editions and program: the LV2 headers, and libsndfile for the
# build's target. Windows builds make neither.
if(UNIX)
  find_path(LV2_INCLUDE_DIR lv2/core/lv2.h DOC "LV2 headers (Debian: lv2-dev)")
  wirevoice_part(WIREVOICE_LV2 "The LV2 edition" "${LV2_INCLUDE_DIR}" "the LV2 headers (Debian: lv2-dev)")
  find_path(SNDFILE_INCLUDE_DIR sndfile.h DOC "libsndfile headers (Debian: libsndfile1-dev)")
  find_library(SNDFILE_LIBRARY sndfile)
  if(SNDFILE_INCLUDE_DIR AND SNDFILE_LIBRARY)
    set(sndfile_found ON)
  else()
    set(sndfile_found OFF)
  endif()
  wirevoice_part(WIREVOICE_PROGRAM "The wirevoice program" ${sndfile_found} "libsndfile (Debian: libsndfile1-dev)")
else()
  set(WIREVOICE_LV2 OFF)
  set(WIREVOICE_PROGRAM OFF)
endif()

# The tests: GoogleTest, or for a Windows cross build its sources.
if(CMAKE_CROSSCOMPILING AND WIN32)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(gtest_found ON)
  else()
    set(gtest_found OFF)
  endif()
  set(gtest_package "GoogleTest's sources (Debian: googletest)")
else()
  find_package(GTest QUIET)
  set(gtest_found ${GTest_FOUND})
  set(gtest_package "GoogleTest (Debian: libgtest-dev)")
endif()
# The suite holds every edition to the VST 2 one: it needs both plug-ins.
if(NOT WIREVOICE_VST2 OR NOT WIREVOICE_VST3)
  set(gtest_found OFF)
  set(gtest_package "${gtest_package} with WIREVOICE_VST2 and WIREVOICE_VST3 on")
endif()
wirevoice_part(WIREVOICE_TESTS "The test suite" "${gtest_found}" "${gtest_package}")

# The benchmark: Google Benchmark.
# The benchmark times the VST 2 and VST 3 modules too.
find_package(benchmark QUIET)
set(benchmark_package "Google Benchmark (Debian: libbenchmark-dev)")
if(NOT WIREVOICE_VST2 OR NOT WIREVOICE_VST3)
  set(benchmark_FOUND OFF)
  set(benchmark_package "${benchmark_package} with WIREVOICE_VST2 and WIREVOICE_VST3 on")
endif()
wirevoice_part(WIREVOICE_BENCH "The benchmark" "${benchmark_FOUND}" "${benchmark_package}")
