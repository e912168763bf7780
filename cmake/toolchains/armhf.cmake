# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Cross build for the camera's 32-bit ARM SoC: the module's own builds, and a host's build against
# the installed armhf package (installed as share/ispctl/toolchains/armhf.cmake). By default
# Debian's arm-linux-gnueabihf toolchain; a camera vendor's toolchain and sysroot are chosen with
#   -DISPCTL_ARMHF_PREFIX=arm-vendor-linux-gnueabihf   the tools' prefix (PREFIX-gcc, PREFIX-g++)
#   -DISPCTL_ARMHF_TOOLCHAIN_DIR=/opt/vendor/toolchain  where bin/PREFIX-gcc lies (default: PATH)
#   -DISPCTL_ARMHF_SYSROOT=/opt/vendor/sysroot          the target's root file system
# Test programs run under qemu-user against the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ISPCTL_ARMHF_PREFIX arm-linux-gnueabihf CACHE STRING "Prefix of the cross tools")
set(ISPCTL_ARMHF_TOOLCHAIN_DIR "" CACHE PATH "Directory holding bin/<prefix>-gcc; empty: PATH")
set(ISPCTL_ARMHF_SYSROOT "" CACHE PATH "The target's sysroot; empty: Debian's /usr/<prefix>")
# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    ISPCTL_ARMHF_PREFIX ISPCTL_ARMHF_TOOLCHAIN_DIR ISPCTL_ARMHF_SYSROOT)

if(ISPCTL_ARMHF_TOOLCHAIN_DIR)
    set(ispctl_armhf_tools ${ISPCTL_ARMHF_TOOLCHAIN_DIR}/bin/${ISPCTL_ARMHF_PREFIX})
else()
    set(ispctl_armhf_tools ${ISPCTL_ARMHF_PREFIX})
endif()
set(CMAKE_C_COMPILER ${ispctl_armhf_tools}-gcc)
set(CMAKE_CXX_COMPILER ${ispctl_armhf_tools}-g++)

if(ISPCTL_ARMHF_SYSROOT)
    # An external toolchain: compile and link against its sysroot.
    set(CMAKE_SYSROOT ${ISPCTL_ARMHF_SYSROOT})
    set(ispctl_armhf_root ${ISPCTL_ARMHF_SYSROOT})
else()
    # Debian's cross compiler knows its own paths; its target libraries lie here.
    set(ispctl_armhf_root /usr/${ISPCTL_ARMHF_PREFIX})
endif()

# Packages, libraries and headers are looked for in the target's root only: the toolchain's, any
# roots the caller names (-DCMAKE_FIND_ROOT_PATH=ROOT for a package unpacked under ROOT), and each
# CMAKE_PREFIX_PATH entry, which otherwise would be looked for below the roots and never found.
list(APPEND CMAKE_FIND_ROOT_PATH ${ispctl_armhf_root} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${ispctl_armhf_root})
