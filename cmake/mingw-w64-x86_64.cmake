# Cross-builds the Windows programs with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# What the Windows build takes and how it is hardened is in cmake/windows.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Windows 7 SP1 is the oldest system the programs start on.
set(CMAKE_SYSTEM_VERSION 6.1)

set(MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix flavour: the -win32 one has no std::thread.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows headers offer only what the oldest supported system has.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
# One .exe that needs no DLL beside it: libstdc++, libgcc, winpthread and libssp linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs every test program under Wine, each run in a private prefix copied from one
# made once per build tree.
get_filename_component(MINGW_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_SOURCE_ROOT}/scripts/wine-run --prefix-cache ${CMAKE_BINARY_DIR}/wineprefix)
