# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads model, so
# std::thread and std::mutex work). The libraries built for Windows live under the
# prefix in OVRINDLE_WIN_DEPS (a cache variable or the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT OVRINDLE_WIN_DEPS AND DEFINED ENV{OVRINDLE_WIN_DEPS})
  set(OVRINDLE_WIN_DEPS $ENV{OVRINDLE_WIN_DEPS})
endif()
set(OVRINDLE_WIN_DEPS "${OVRINDLE_WIN_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVRINDLE_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(OVRINDLE_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${OVRINDLE_WIN_DEPS})
  # pkg-config must see only the Windows libraries.
  set(ENV{PKG_CONFIG_LIBDIR} ${OVRINDLE_WIN_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Single-file programs: the C and C++ runtimes and winpthread go into the executable
# (scripts/build-windows.sh passes the same flags for the programs, with its linker).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine on the build machine.
find_program(OVRINDLE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OVRINDLE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OVRINDLE_WINE})
endif()
