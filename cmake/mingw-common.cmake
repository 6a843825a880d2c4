# The part of the two mingw-w64 toolchains that does not depend on the
# architecture; WIREVOICE_MINGW_TRIPLE names the compiler.
set(CMAKE_C_COMPILER ${WIREVOICE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WIREVOICE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WIREVOICE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WIREVOICE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A user copies one file into the host's plug-in folder: the compiler's own
# runtime (libgcc, libstdc++, winpthread) goes into every binary, which then
# needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
