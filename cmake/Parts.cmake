# Which editions and parts a build makes. Each is an option: ON or OFF, or
# AUTO (the default for the parts that need more than the compiler), which
# builds the part when what it needs is found and otherwise says in one line
# what turns it on. ON makes a missing package an error.
#
#   WIREVOICE_VST2     the VST 2 plug-in, Wirevoice.so / Wirevoice.dll
#   WIREVOICE_VST3     the VST 3 bundle, Wirevoice.vst3
#   WIREVOICE_CLAP     the CLAP plug-in, Wirevoice.clap
#   WIREVOICE_LV2      the LV2 bundle, wirevoice.lv2 (Linux; lv2-dev)
#   WIREVOICE_PROGRAM  the wirevoice program (Linux; libsndfile1-dev)
#   WIREVOICE_TESTS    the test suite (libgtest-dev; googletest for Windows)
#   WIREVOICE_BENCH    the benchmark (libbenchmark-dev)

option(WIREVOICE_VST2 "Build the VST 2 edition" ON)
option(WIREVOICE_VST3 "Build the VST 3 edition" ON)
option(WIREVOICE_CLAP "Build the CLAP edition" ON)

# wirevoice_part(VAR "what it is" FOUND "what turns it on") turns VAR (ON,
# OFF or AUTO) into ON or OFF for this build.
function(wirevoice_part var what found needs)
  set(${var} AUTO CACHE STRING "${what}: ON, OFF or AUTO (built when ${needs})")
  set_property(CACHE ${var} PROPERTY STRINGS AUTO ON OFF)
  set(value "${${var}}")
  if(value STREQUAL "AUTO")
    if(found)
      set(value ON)
    else()
      message(STATUS "${what}: left out; ${needs} turns it on")
      set(value OFF)
    endif()
  elseif(value AND NOT found)
    message(FATAL_ERROR "${what}: ${var} is ON, but it needs ${needs}")
  endif()
  if(value)
    set(${var} ON PARENT_SCOPE)
  else()
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()

if(WIREVOICE_WASM)
  return()
endif()

# The Linux edition and program: the LV2 headers, and libsndfile for the
# build's target. Windows builds make neither.
if(UNIX)
  find_path(LV2_INCLUDE_DIR lv2/core/lv2.h DOC "LV2 headers (Debian: lv2-dev)")
  wirevoice_part(WIREVOICE_LV2 "The LV2 edition" "${LV2_INCLUDE_DIR}" "the LV2 headers (Debian: lv2-dev)")
  find_path(SNDFILE_INCLUDE_DIR sndfile.h DOC "libsndfile headers (Debian: libsndfile1-dev)")
  find_library(SNDFILE_LIBRARY sndfile)
  if(SNDFILE_INCLUDE_DIR AND SNDFILE_LIBRARY)
    set(found ON)
  else()
    set(found OFF)
  endif()
  wirevoice_part(WIREVOICE_PROGRAM "The wirevoice program" ${found} "libsndfile (Debian: libsndfile1-dev)")
else()
  set(WIREVOICE_LV2 OFF)
  set(WIREVOICE_PROGRAM OFF)
endif()

# The tests: GoogleTest, or for a Windows cross build its sources. The suite
# holds every edition to the VST 2 one and runs the program, so it needs both
# plug-ins and, on Linux, the program too.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(found OFF)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(found ON)
  endif()
  set(needs "GoogleTest's sources (Debian: googletest)")
else()
  find_package(GTest QUIET)
  set(found ${GTest_FOUND})
  set(needs "GoogleTest (Debian: libgtest-dev)")
endif()
if(NOT WIREVOICE_VST2 OR NOT WIREVOICE_VST3 OR NOT WIREVOICE_CLAP)
  set(found OFF)
  set(needs "${needs} with the VST 2, VST 3 and CLAP editions (WIREVOICE_VST2, WIREVOICE_VST3, WIREVOICE_CLAP)")
elseif(UNIX AND NOT WIREVOICE_PROGRAM)
  set(found OFF)
  set(needs "${needs} with the wirevoice program (libsndfile, Debian: libsndfile1-dev)")
endif()
wirevoice_part(WIREVOICE_TESTS "The test suite" "${found}" "${needs}")

# The benchmark: Google Benchmark; it times the VST 2, VST 3 and CLAP modules too.
find_package(benchmark QUIET)
set(found ${benchmark_FOUND})
set(needs "Google Benchmark (Debian: libbenchmark-dev)")
if(NOT WIREVOICE_VST2 OR NOT WIREVOICE_VST3 OR NOT WIREVOICE_CLAP)
  set(found OFF)
  set(needs "${needs} with the VST 2, VST 3 and CLAP editions (WIREVOICE_VST2, WIREVOICE_VST3, WIREVOICE_CLAP)")
endif()
wirevoice_part(WIREVOICE_BENCH "The benchmark" "${found}" "${needs}")
unset(found)
unset(needs)
