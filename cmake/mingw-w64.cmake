# Cross-building for Windows x86-64 with Debian's mingw-w64 (posix threads). PEL_DEPS_PREFIX is the folder
# of the cross-built static libraries (scripts/build-windows.sh fills it); nothing is taken from the Linux
# system's libraries, headers or pkg-config files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PEL_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PEL_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(PEL_DEPS_PREFIX "" CACHE PATH "Folder of the cross-built static libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${PEL_MINGW_TRIPLE} ${PEL_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The check projects of try_compile read this file again, in the same process: they get the prefix too,
# so that they do not point pkg-config's environment at an empty one for the rest of the configure.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEL_DEPS_PREFIX)

# pkg-config sees only the cross-built libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${PEL_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Statically linked: the executables import only system DLLs. (The main thread's stack size is set in
# the top-level CMakeLists.txt, so that a build folder configured before it changed gets it too.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The build's own tools (peltool making the built-in demo, test discovery) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# zlib of Debian's mingw package comes as a DLL too; the player links the static one.
set(ZLIB_USE_STATIC_LIBS ON)
