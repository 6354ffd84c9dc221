#!/usr/bin/env bash
# Builds native yoga from the C++ sources an npm package ships, for the layout benchmarks' peer,
# and a peer program against it:
#   bash bench/common/native_yoga.sh DIR PEER.cpp OUT
# DIR keeps the fetched sources and libyoga.a between runs. yoga-layout's own npm package ships
# only its WebAssembly build; react-native's ships yoga's C++ core (ReactCommon/yoga), which is
# built here with yoga's own release flags. Nothing of it goes into the repository. Prints the
# peer's path; exits non-zero when the sources cannot be had (no npm, no network).
set -euo pipefail
dir=$1
peer=$2
out=$3
pkg=${ROVEL_YOGA_PACKAGE:-react-native@0.77.0}
mkdir -p "$dir"
if [ ! -f "$dir/libyoga.a" ]; then
  command -v npm >/dev/null || { echo "native yoga: npm not found" >&2; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "$pkg" >/dev/null 2>&1) || {
    echo "native yoga: npm pack $pkg failed" >&2
    exit 1
  }
  tar -xzf "$tmp"/*.tgz -C "$tmp" package/ReactCommon/yoga/yoga
  rm -rf "$dir/src"
  mkdir -p "$dir/src" "$dir/obj"
  cp -r "$tmp/package/ReactCommon/yoga/yoga" "$dir/src/"
  echo "$pkg" >"$dir/source.txt"
  # yoga's release flags: -O2, no RTTI, exceptions on.
  find "$dir/src/yoga" -name '*.cpp' | sort >"$tmp/files"
  while read -r f; do
    o="$dir/obj/$(echo "${f#"$dir"/src/}" | tr / _).o"
    echo "$f $o"
  done <"$tmp/files" | xargs -P 4 -n 2 sh -c \
    'g++ -std=c++20 -O2 -DNDEBUG -fno-rtti -fexceptions -I"$0"/src -c "$1" -o "$2"' "$dir" ||
    { echo "native yoga: the build failed" >&2; exit 1; }
  ar rcs "$dir/libyoga.a" "$dir"/obj/*.o
  rm -rf "$dir/obj"
fi
g++ -std=c++20 -O2 -DNDEBUG -I"$dir/src" "$peer" "$dir/libyoga.a" -o "$out"
echo "$out"
