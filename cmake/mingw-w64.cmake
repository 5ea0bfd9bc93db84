# Cross build for 64-bit Windows with Debian's mingw-w64 compilers; tests run
# under wine. The posix-threads variant provides std::thread and std::mutex.
# The libraries the program links come from scripts/build-windows-deps.sh:
# pass its prefixes as BRINMOOR_WINDOWS_PREFIXES (a ';' list).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRINMOOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRINMOOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRINMOOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BRINMOOR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${BRINMOOR_MINGW_TRIPLET}-ar)
set(CMAKE_RANLIB ${BRINMOOR_MINGW_TRIPLET}-ranlib)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRINMOOR_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${BRINMOOR_MINGW_TRIPLET} ${BRINMOOR_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package installs its loader outside PATH; the wine package
# adds /usr/bin/wine. Either runs 64-bit programs.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(BRINMOOR_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(BRINMOOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BRINMOOR_WINE})
  endif()
endif()
