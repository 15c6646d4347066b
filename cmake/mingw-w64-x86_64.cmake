# Cross-compiles for 64-bit Windows with mingw-w64 and runs the results under Wine.
#
# The POSIX-threads compilers are required: the default "win32" variant of GCC 12 has no
# std::thread or std::mutex. Executables are linked statically so that they import only
# system DLLs, which is what lets Wine run them without a mingw runtime in the prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRIN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static for the test tier. A build of the whole application turns it off (-DTAVRIN_MINGW_STATIC=OFF):
# the executable, app.so and the plugin DLLs must share one C++ runtime.
option(TAVRIN_MINGW_STATIC "Link executables statically (the Wine test tier)" ON)
if(TAVRIN_MINGW_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# /usr/bin/wine insists on a 32-bit Wine as well; the 64-bit loader alone is enough here.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
