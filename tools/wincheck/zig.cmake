# Cross build for 64-bit Windows with zig c++ (Clang and LLVM's libc++ on
# MinGW-w64's headers), which links the Universal CRT as python.org's
# CPython does.  check.sh drives it, supplies the Python hints and writes
# the wrappers in VARKEL_ZIG_TOOLS: zig names its tools by its first
# argument, CMake takes one program for each.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARKEL_ZIG_TOOLS)
set(CMAKE_CXX_COMPILER ${VARKEL_ZIG_TOOLS}/c++)
set(CMAKE_AR ${VARKEL_ZIG_TOOLS}/ar)
set(CMAKE_RANLIB ${VARKEL_ZIG_TOOLS}/ranlib)

# Every source sees the Windows SDK's and C runtime's macros first.
set(CMAKE_CXX_FLAGS_INIT "-include \"${CMAKE_CURRENT_LIST_DIR}/windows_prelude.h\"")

# A module must resolve every name in python312.dll or the system DLLs; zig
# links its C++ library in.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-undefined")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-undefined")
