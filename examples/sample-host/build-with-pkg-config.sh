#!/bin/sh
# Builds the sample host with one compiler line, through pkg-config, as a Makefile-based firmware
# build would: build-with-pkg-config.sh PREFIX OUTPUT [CC]
# PREFIX is the installed package (with the simulator component); CC defaults to cc.
set -eu
prefix=$1
output=$2
cc=${3:-cc}
here=$(dirname "$0")
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_LIBDIR
# pkg-config writes a blank inside a path as "\ ", as a shell word would have it: xargs takes
# the flags apart the same way (and runs nothing in them), one flag a line, and each becomes one
# argument, so that a prefix with blanks in it works.
flags=$(pkg-config --cflags ispctl | xargs printf '%s\n')
set --
while IFS= read -r flag; do
    if [ -n "$flag" ]; then set -- "$@" "$flag"; fi
done <<EOF
$flags
EOF
# -rdynamic: the module finds the host services by name in the executable. --no-as-needed: the
# SDK library is there for the module alone, the executable calls nothing in it.
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$@" \
    "$here/main.c" "$here/host_services.c" -o "$output" \
    -rdynamic -L"$prefix/lib" -Wl,-rpath,"$prefix/lib" -Wl,--no-as-needed -lispsim -Wl,--as-needed -ldl
echo "built $output with ispctl $(pkg-config --modversion ispctl) from $(pkg-config --variable=prefix ispctl)"
