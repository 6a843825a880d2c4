# Cross-builds for Linux on 64-bit ARM with Debian's cross compilers
# (crossbuild-essential-arm64). The libraries the build links (libsndfile,
# GoogleTest, Google Benchmark) are Debian's arm64 packages, installed beside
# the native ones through multiarch into /usr/lib/aarch64-linux-gnu, where
# CMake looks for this architecture's libraries; Debian's cross compilers
# search /usr/include/aarch64-linux-gnu and /usr/include themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Tests run the arm64 programs under qemu-user. -L / takes the dynamic loader
# from the same libc6:arm64 as the C library the programs load: with the
# cross toolchain's own loader in /usr/aarch64-linux-gnu, a program that
# starts a thread spins forever.
find_program(WIREVOICE_QEMU_AARCH64 qemu-aarch64 DOC "Debian: qemu-user")
if(WIREVOICE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WIREVOICE_QEMU_AARCH64} -L /)
endif()
