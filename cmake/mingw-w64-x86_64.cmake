# Cross toolchain for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# so std::thread and std::mutex work). The C and C++ runtimes and winpthread are
# linked statically: the programs need no mingw DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

set(_static_runtime "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_static_runtime}")

# Libraries and headers come from the cross-built dependency prefix only.
if(DEFINED CASESCREEN_WINDOWS_DEPS)
  set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${CASESCREEN_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${CASESCREEN_WINDOWS_DEPS}/lib/pkgconfig:${CASESCREEN_WINDOWS_DEPS}/share/pkgconfig")
else()
  set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CASESCREEN_WINDOWS_DEPS)
