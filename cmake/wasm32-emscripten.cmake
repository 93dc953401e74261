# Builds Latchkey for the web (WebAssembly) with Debian's emscripten. The
# libraries come from LK_WEB_PREFIX, built from Debian's source packages by
# tools/web (which passes it); nothing is found in the host's folders or in
# emscripten's own sysroot ports.
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-emscripten.cmake \
#         -DLK_WEB_PREFIX=DIR -DLK_BAKE_TOOL=HOST_BUILD/lk_bake
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(LK_WEB_PREFIX "${LK_WEB_PREFIX}" CACHE PATH "The web libraries, as tools/web builds them")
if(NOT LK_WEB_PREFIX OR NOT EXISTS "${LK_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "LK_WEB_PREFIX must name the web libraries (tools/web --libs builds them)")
endif()
# Checks made while configuring (try_compile) see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LK_WEB_PREFIX)

# The libraries' own CMake packages and headers, from the prefix first.
list(PREPEND CMAKE_FIND_ROOT_PATH "${LK_WEB_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${LK_WEB_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_ROOT "${LK_WEB_PREFIX}")

# pkg-config must never see the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${LK_WEB_PREFIX}/lib/pkgconfig:${LK_WEB_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# emscripten's JavaScript tools (run when linking) need Debian's node
# modules, whoever starts the build.
set(ENV{NODE_PATH} "/usr/share/nodejs")
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# Scripts and unit tests run under node (tools/web --test); emscripten 3.1.6's
# output trips over node's own fetch().
find_program(LK_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LK_NODE} --no-experimental-fetch)
