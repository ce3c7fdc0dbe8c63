# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers.
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
# The posix thread model: std::thread and std::mutex need it (the win32 one
# has neither in GCC 12).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries, headers and packages come from the target's root only, never
# from the build machine's /usr; programs (the build tools) from the build
# machine. A project adds its own target prefixes to CMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in statically (libgcc, libstdc++, winpthread), so a
# program runs without the MinGW DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
