# Cross build for the panel's processor, a 32-bit ARM (Debian's armhf), on a
# Debian machine with crossbuild-essential-armhf, the :armhf -dev packages
# (multiarch) and qemu-user:
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
# The build's own programs (the artwork generator) and the tests run under
# qemu-user with the multiarch loader and libraries of the root file system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# The :armhf libraries live in /usr/lib/arm-linux-gnueabihf, their headers in
# /usr/include: the root itself is the target's root, programs come from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)

find_program(OSTREL_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_QEMU_ARM} -L /)
