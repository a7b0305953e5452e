#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer over the fast unit tests,
#   2. ThreadSanitizer over the task-loop, thread and concurrency tests,
#   3. on the normal build, everything the sanitizer passes left out; with
#      KESTO_SKIP_SANITIZERS=1, the whole suite. The benchmarks are left to scripts/bench.sh (their
#      build is a tenth of this one, and the two-core budget has no room for it).
# Windows, crash, corpus and equivalence programs and the tests named Slow, Stress or Crash run in
# the release pass only: cmake/Kesto.cmake leaves them out of the sanitizer builds and runs each
# sanitized program as one ctest entry.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The two commands' configures leave each other's folders, and their own, as a first configure would.
bash scripts/check-configures.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the checkout, so that another clone of the tree hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The test programs' files take a precompiled header: without these, ccache compiles them uncached.
export CCACHE_SLOPPINESS=pch_defines,time_macros
ctest_args=(--output-on-failure -j "$jobs" --no-tests=error)
# The tests' files on tmpfs: the stores' syncs would otherwise wait on the disk. Only a tmpfs with
# room for the large-file tests (a container's default 64 MiB is not).
shm_free_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "${shm_free_kib:-0}" -ge 4194304 ]; then
  export TMPDIR="$(mktemp -d /dev/shm/kesto-test.XXXXXX)"
  trap 'rm -rf "$TMPDIR"' EXIT
fi

# Unit-test folders run under ASan + UBSan.
asan_folders="platform;base;config;messages;app;startup;browser;transfer;storage;todo;checkin;accounts;model;window;ui;bridge;image"
# Font and type caches the toolkit's libraries keep for the life of the process.
lsan_suppressions="$PWD/tests/ui/lsan_suppressions.txt"
# Test programs run under TSan (labels are program names) and the folders they are in.
tsan_programs="${KESTO_TSAN_PROGRAMS:-base_message_loop_test|base_framework_thread_test|base_thread_registry_test|base_message_pump_test|model_concurrency_test|window_posting_test|browser_cef_js_bridge_test|transfer_url_request_client_test|transfer_download_tasks_test|model_lost_update_test|bridge_clock_loops_test}"
tsan_folders="base;model;window;browser;transfer;bridge;image"

if [ "${KESTO_SKIP_SANITIZERS:-0}" != 1 ]; then
  bash scripts/configure.sh asan "-DKESTO_TEST_FOLDERS=$asan_folders" -DKESTO_TEST_BATCH=8
  targets=()
  for f in ${asan_folders//;/ }; do targets+=("tests_$f"); done
  cmake --build build/asan --target "${targets[@]}"
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$lsan_suppressions" \
     ctest "${ctest_args[@]}")

  bash scripts/configure.sh tsan "-DKESTO_TEST_FOLDERS=$tsan_folders"
  # Only the programs that run.
  cmake --build build/tsan --target ${tsan_programs//|/ }
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest "${ctest_args[@]}" -L "^($tsan_programs)\$" --no-tests=ignore)
fi

# Unit tests that ran under the sanitizers are not built again: this pass adds the window, heavy
# and release-only tests, and the program.
sanitized_folders=""
if [ "${KESTO_SKIP_SANITIZERS:-0}" != 1 ]; then sanitized_folders="$asan_folders"; fi
bash scripts/configure.sh release "-DKESTO_SANITIZED_FOLDERS=$sanitized_folders"
cmake --build build/release
# The stacking, focus and placement tests also run under each window manager (none, openbox,
# openbox with xcompmgr, xfwm4, icewm, fluxbox) at two screen sizes, each on a server of its own
# (label "wm", scripts/wm-run.sh).
# Each test that keeps a core busy holds one of "$jobs" slots of ctest's "cpu" resource
# (cmake/Kesto.cmake), so as many of them run together as "-j $jobs" would run; the window managers'
# runs, which mostly wait on their own servers, take the further ctest slots beside them.
printf '{"version":{"major":1,"minor":0},"local":[{"cpu":[{"id":"0","slots":%d}]}]}\n' "$jobs" >build/release/cpu_slots.json
(cd build/release && xvfb-run -a ctest --output-on-failure --no-tests=error -j $((2 * jobs)) --resource-spec-file cpu_slots.json)
