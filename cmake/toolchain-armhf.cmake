# Cross build for the 32-bit ARM target (ARMv7-A, NEON, hard float) with
# Debian's cross compiler, against Debian's armhf multiarch libraries. Test
# executables run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")

# Libraries and headers come from the multiarch folders; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# The armhf loader and libraries are installed by multiarch, so qemu-arm finds
# them at their usual paths.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)

# No JVM or Mesa for the emulated target; tests that need them are host-only.
set(HN_HOST_ONLY_DEPS OFF CACHE BOOL "" FORCE)
set(HN_BENCH OFF CACHE BOOL "" FORCE)
