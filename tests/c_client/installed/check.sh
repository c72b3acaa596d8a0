#!/usr/bin/env bash
# check.sh BUILD_FOLDER: installs the build, then builds and runs the C client against the installed tree,
# with the CMake package and with pkg-config.
set -euo pipefail
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$1" --prefix "$scratch/usr"

cmake -S "$here" -B "$scratch/client" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/usr"
cmake --build "$scratch/client"
"$scratch/client/c_client"

PKG_CONFIG_PATH=$(dirname "$(find "$scratch/usr" -name kestrova.pc)")
export PKG_CONFIG_PATH
read -ra flags < <(pkg-config --cflags --libs kestrova)
cc -std=c99 "$here/../c_client.c" "${flags[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir kestrova)" -o "$scratch/c_client"
"$scratch/c_client"

# Both libraries are found by their SONAMEs, and in the installed tree.
[ "$(ldd "$scratch/c_client" | grep -cE "lib(kestrova|vnq5nibx)\.so\.1 => $scratch/usr/")" = 2 ]
