# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain: the
# release's PE32 programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
