#!/usr/bin/env bash
# check.sh BUILD_FOLDER: installs the build, then builds and runs the C client against the installed tree,
# with the CMake package and with pkg-config, and the README's program with pkg-config.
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

# The README's program, built with pkg-config as the README builds it but with warnings as errors, and again
# with its flow on a port that no packet is sent to.
sed -n '/^```c$/,/^```$/{/^```/!p}' "$here/../../../README.md" >"$scratch/silence.c"
sed 's/address("239.1.1.1", 5004)/address("239.1.1.1", 5006)/' "$scratch/silence.c" >"$scratch/elsewhere.c"
if cmp -s "$scratch/silence.c" "$scratch/elsewhere.c"; then
    echo "the README's program has no flow on 239.1.1.1 port 5004" >&2
    exit 1
fi
for program in silence elsewhere; do
    cc "$scratch/$program.c" "${flags[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir kestrova)" -Wall -Wextra -Werror \
        -o "$scratch/$program"
done
"$scratch/silence" | grep -x '10 packets in [0-9.]* ms'
if "$scratch/elsewhere" 2>"$scratch/elsewhere.err"; then
    echo "the README's program exits 0 when no packet arrives" >&2
    exit 1
fi
grep -x '0 of the 10 packets arrived within 1 s' "$scratch/elsewhere.err"
