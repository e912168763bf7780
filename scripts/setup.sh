# Sourced by the scripts here: makes sure the Debian packages they need are installed.
# As root it installs what is missing; otherwise it prints the one apt-get line to run and stops.

ispctl_require_packages() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing Debian packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}

# What building and testing the module, the simulator and the virtual camera needs (pkg-config:
# the sample host's second build line).
ISPCTL_BUILD_PACKAGES="cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev librsvg2-bin libxml2-utils"
# What the 32-bit ARM build and running its tests needs.
ISPCTL_ARMHF_PACKAGES="g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user"
# What the fuzz targets (clang with libFuzzer) and the benchmarks' instruction counts need.
ISPCTL_PROOF_PACKAGES="clang-14 libclang-rt-14-dev valgrind"
