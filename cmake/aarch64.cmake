# Toolchain for the tablet: 64-bit Arm Linux, built on this machine with
# Debian's cross compilers against the :arm64 development packages that
# tools/cross.sh installs beside the native ones (multiarch, so headers and
# libraries live under the aarch64-linux-gnu folders of /usr).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VESK_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${VESK_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VESK_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VESK_TARGET_TRIPLET})

# pkg-config reports the aarch64 packages' flags.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VESK_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Qt's code generators (moc, rcc, qmlcachegen, ...) are the amd64 ones of
# this machine.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Tests run through user-mode emulation, with the loader and libraries of
# the :arm64 packages (multiarch, so the emulated root is this machine's).
# Qt plugins whose packages cannot sit beside their amd64 builds come from
# the folder tools/cross.sh unpacked them into.
get_filename_component(sysroot ${CMAKE_CURRENT_LIST_DIR}/../build/aarch64-sysroot ABSOLUTE)
set(VESK_AARCH64_SYSROOT ${sysroot} CACHE PATH
  "Folder of aarch64 packages that cannot be installed beside their amd64 builds")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /
  -E QT_PLUGIN_PATH=${VESK_AARCH64_SYSROOT}/usr/lib/${VESK_TARGET_TRIPLET}/qt6/plugins)
