# Cross build for 64-bit Windows with Debian's MinGW-w64 (the Windows check,
# driven by check.sh, which also supplies the Python hints).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every source sees the Windows SDK's and C runtime's macros first.
set(CMAKE_CXX_FLAGS_INIT "-include \"${CMAKE_CURRENT_LIST_DIR}/windows_prelude.h\"")

# A module must resolve every name in python312.dll or the system DLLs, and
# carries its C++ runtime inside, as the MSVC build does.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-undefined -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-undefined -static-libgcc -static-libstdc++")
