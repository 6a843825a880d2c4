# Cross-builds for Windows with Debian's mingw-w64 compilers. The posix
# variants carry std::thread and std::mutex, which the test host uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(WIREVOICE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
