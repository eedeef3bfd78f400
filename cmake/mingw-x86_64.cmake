# Cross build for 64-bit Windows: the programs' 64-bit twins, which the
# tests run under 64-bit Wine on a host that runs no 32-bit code. They are
# never released.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
