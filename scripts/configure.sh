#!/usr/bin/env bash
# Configures one of the build folders of the scripts:
#   scripts/configure.sh run|asan|tsan|release|asan-program [-DNAME=value...]
#   scripts/configure.sh --folder <build>     prints the build's folder
# Each command builds in folders of its own (scripts/run.sh: build/run; scripts/test.sh: build/asan,
# build/tsan, build/release; scripts/sanitized-run.sh: build/asan-program), and every configure
# names every option the build relies on, so a folder configured before, by another command or by
# hand, keeps no choice of its own. The arguments after the build's name add to or override its
# options. KESTO_BUILD_ROOT (default "build") is where the folders are.
set -euo pipefail
cd "$(dirname "$0")/.."

show_folder=0
if [ "${1:-}" = --folder ]; then show_folder=1; shift; fi
build=${1:?"usage: scripts/configure.sh [--folder] <build> [-DNAME=value...]"}
shift
folder="${KESTO_BUILD_ROOT:-build}/$build"
# Every option's neutral value; each build below sets what it differs in.
options=(-DKESTO_SANITIZE=OFF -DKESTO_TSAN=OFF -DKESTO_TESTS=ON -DKESTO_BENCH=OFF -DKESTO_UNITY=ON
         -DKESTO_TEST_FOLDERS= -DKESTO_SANITIZED_FOLDERS= -DKESTO_TEST_BATCH= -DKESTO_TEST_CXX_FLAGS=)
case "$build" in
  run)
    # The program alone, with debug information, one file per unit.
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_TESTS=OFF -DKESTO_UNITY=OFF
              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG")
    ;;
  asan)
    # Line tables are enough for the sanitizers' reports and link much faster than full debug info.
    options+=(-DCMAKE_BUILD_TYPE=Debug -DKESTO_SANITIZE=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
    ;;
  asan-program)
    # The program and its web extension under both sanitizers, no tests.
    options+=(-DCMAKE_BUILD_TYPE=Debug -DKESTO_SANITIZE=ON -DKESTO_TESTS=OFF -DCMAKE_C_FLAGS_DEBUG=-g1
              -DCMAKE_CXX_FLAGS_DEBUG=-g1)
    ;;
  tsan)
    # Unoptimised: a third less compile time than -O1, and its few programs still run in seconds.
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_TSAN=ON
              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG")
    ;;
  release)
    # No debug info: the release pass is the largest build, and its links are most of it. The test
    # programs' own files at -O1 (a seventh less compile time; their work is in the -O2 libraries).
    options+=(-DCMAKE_BUILD_TYPE=Release -DKESTO_TEST_CXX_FLAGS=-O1
              "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
    ;;
  *)
    echo "scripts/configure.sh: no build named \"$build\"" >&2
    exit 2
    ;;
esac
if [ "$show_folder" = 1 ]; then
  echo "$folder"
  exit 0
fi
cmake -S . -B "$folder" -G Ninja "${options[@]}" "$@" >/dev/null
