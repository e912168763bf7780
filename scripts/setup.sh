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
    # Packages of another architecture (name:armhf) need that architecture added to dpkg first.
    foreign=""
    for package in $missing; do
        case "$package" in
        *:*)
            foreign_arch=${package#*:}
            if ! dpkg --print-foreign-architectures | grep -qx "$foreign_arch"; then
                case " $foreign " in *" $foreign_arch "*) ;; *) foreign="$foreign $foreign_arch" ;; esac
            fi
            ;;
        esac
    done
    if [ "$(id -u)" = 0 ]; then
        for foreign_arch in $foreign; do
            echo "Adding the $foreign_arch architecture to dpkg"
            dpkg --add-architecture "$foreign_arch"
        done
        echo "Installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing Debian packages. Install them with:"
        line=""
        for foreign_arch in $foreign; do line="${line}sudo dpkg --add-architecture $foreign_arch && "; done
        [ -n "$foreign" ] && line="${line}sudo apt-get update && "
        echo "  ${line}sudo apt-get install -y$missing"
        exit 1
    fi
}

# What building and testing the module, the simulator and the virtual camera needs.
ISPCTL_BUILD_PACKAGES="cmake ninja-build g++ make googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libyaml-cpp-dev"
# What the 32-bit ARM build and running its tests needs; the virtual camera's YAML library for
# armhf comes from Debian's multiarch package (its headers from the native libyaml-cpp-dev).
ISPCTL_ARMHF_PACKAGES="g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user libyaml-cpp0.7:armhf"
# What the fuzz targets (clang with libFuzzer) and the benchmarks' instruction counts need.
ISPCTL_PROOF_PACKAGES="clang-14 libclang-rt-14-dev valgrind"
