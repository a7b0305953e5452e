#!/usr/bin/env bash
# Checks that the configures of scripts/run.sh and scripts/test.sh (scripts/configure.sh) leave
# their folders as a first configure would, whichever ran before and how often: the run command
# then the test command, then both again; and each build's configure over a folder the other's
# left. Compared: the cache's options and the tests ctest lists. Configures only, in a temporary
# folder: a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# configure <folder root> <build>; folder <folder root> <build>
configure() { KESTO_BUILD_ROOT="$root/$1" bash scripts/configure.sh "$2"; }
folder() { KESTO_BUILD_ROOT="$root/$1" bash scripts/configure.sh --folder "$2"; }

# What the build is made of: the project's options, the build type and its flags; and the tests
# ctest lists (the test programs are not built: ctest names each program's entry all the same).
state() {
  local dir=$1 type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$dir/CMakeCache.txt" | tr '[:lower:]' '[:upper:]')
  cmake -N -LA "$dir" | grep -E "^(KESTO_[A-Z_]*|CMAKE_BUILD_TYPE|CMAKE_(C|CXX)_FLAGS(_$type)?):" | sort
  (cd "$dir" && ctest -N 2>&1) | sed -n 's/^ *Test *#[0-9]*: //p' | sort
  (cd "$dir" && ctest -N 2>&1) | grep '^Total Tests' || true
}

failed=0
# compare <folder root> <build> <what ran>
compare() {
  state "$(folder "$1" "$2")" >"$root/got"
  if ! diff -u "$root/want_$2" "$root/got" >"$root/diff"; then
    echo "check-configures: the $2 build after $3 differs from its first configure:"
    head -n 40 "$root/diff"
    failed=1
  fi
}

for build in run release; do
  configure "first_$build" "$build"
  state "$(folder "first_$build" "$build")" >"$root/want_$build"
done
if ! grep -q '^Total Tests: [1-9]' "$root/want_release"; then
  echo "check-configures: the test command's first configure lists no test"
  exit 1
fi

# The two commands in turn on one checkout.
ran=""
for build in run release run release; do
  configure used "$build"
  ran="${ran:+$ran, }$build"
  compare used "$build" "$ran"
done

# Each build over the folder the other's configure left: every option it relies on is named.
for pair in "run release" "release run"; do
  read -r from to <<<"$pair"
  from_dir=$(folder "first_$from" "$from")
  to_dir=$(folder over "$to")
  mkdir -p "$to_dir"
  sed "s|$from_dir|$to_dir|g" "$from_dir/CMakeCache.txt" >"$to_dir/CMakeCache.txt"
  configure over "$to"
  compare over "$to" "a $from configure in its folder"
done

exit "$failed"
