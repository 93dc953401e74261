# Cross-builds Latchkey for 64-bit ARM Linux on a Debian host with the arm64
# architecture added (tools/test-arm64 installs what it needs). The libraries
# come from the host's multiarch folders (/usr/lib/aarch64-linux-gnu); tests
# run under user-mode QEMU, which finds the arm64 loader and libraries there.
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config must see the arm64 .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The emulator's root is the host's own: its /lib/ld-linux-aarch64.so.1 belongs
# to the same C library build as the arm64 libc.so.6 the program loads. Not the
# cross compiler's /usr/aarch64-linux-gnu: its loader is another build of the
# C library, and with the multiarch libc.so.6 the first new thread spins for
# ever in pthread_create (the two disagree on the loader's data layout).
find_program(LK_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LK_QEMU_AARCH64} -L /)
