# Builds for hostile hosts.
#
# WIREVOICE_SANITIZE compiles and links every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first report. Float division by
# zero is left out: the arithmetic relies on IEEE infinities there.
#
# WIREVOICE_FUZZ (clang only) adds libFuzzer's coverage instrumentation to
# every target, so the dlopen'ed plug-in guides the fuzzer too, and builds the
# fuzz target in tests/fuzz. It implies WIREVOICE_SANITIZE.
option(WIREVOICE_SANITIZE "Build everything with ASan and UBSan" OFF)
option(WIREVOICE_FUZZ "Build the libFuzzer target of host calls (clang)" OFF)

if(WIREVOICE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "WIREVOICE_FUZZ needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(WIREVOICE_SANITIZE ON)
endif()

set(WIREVOICE_SANITIZER_FLAGS
  -fsanitize=address,undefined
  -fno-sanitize=float-divide-by-zero
  -fno-sanitize-recover=all)

if(WIREVOICE_SANITIZE)
  add_compile_options(${WIREVOICE_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
  add_link_options(${WIREVOICE_SANITIZER_FLAGS})
endif()
if(WIREVOICE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# gcc links its sanitizer runtimes as shared libraries into every module;
# clang links them into the executable only, and a sanitized shared module
# takes them from the program that loads it.
if(WIREVOICE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(WIREVOICE_RUNTIME_FROM_HOST ON)
else()
  set(WIREVOICE_RUNTIME_FROM_HOST OFF)
endif()
