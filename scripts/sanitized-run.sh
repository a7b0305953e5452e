#!/usr/bin/env bash
# Builds the program and its web extension with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan-program) and runs it under Xvfb in a fresh home: its web process must load the
# extension, the program must stay up for the given seconds (default 60) with no sanitizer report,
# and quit with 0 on SIGTERM.
#   scripts/sanitized-run.sh [seconds]
set -euo pipefail
# A preset LD_PRELOAD is for the program and the processes it starts, not for this script's own
# tools: a sanitizer runtime preloaded into each of them slows it down and reports its leaks.
if [ -n "${LD_PRELOAD:-}" ]; then
  export KESTO_PROGRAM_PRELOAD="$LD_PRELOAD"
  exec env -u LD_PRELOAD bash "$0" "$@"
fi
preload="${KESTO_PROGRAM_PRELOAD:-}"
unset KESTO_PROGRAM_PRELOAD
cd "$(dirname "$0")/.."
seconds=${1:-60}

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/configure.sh asan-program
folder=$(bash scripts/configure.sh --folder asan-program)
cmake --build "$folder" --target kesto
# KESTO_BUILD_ROOT may be absolute or relative to the checkout.
case "$folder" in
  /*) program="$folder/app/kesto" ;;
  *) program="$PWD/$folder/app/kesto" ;;
esac

run=$(mktemp -d)
runner=""
cleanup() {
  if [ -n "$runner" ]; then
    for pid in $(of_this_run "^$program"); do kill -TERM "$pid" 2>/dev/null || true; done
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$run/home" "$run/runtime"
chmod 700 "$run/runtime"
env HOME="$run/home" APPDATA="$run/data" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
    XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" TZ=UTC \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env ${preload:+"LD_PRELOAD=$preload"} "$program" \
    >"$run/output" 2>&1 &
runner=$!

# Processes of this run running <executable>, oldest first.
of_this_run() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "HOME=$run/home"; then echo "$pid"; fi
  done
}
with_extension() {
  local pid
  for pid in $(of_this_run WebKitWebProcess); do
    if grep -q libkesto_web_extension "/proc/$pid/maps" 2>/dev/null; then echo "$pid"; fi
  done
}
fail() {
  echo "sanitized-run: $1"
  tail -n 60 "$run/output"
  exit 1
}

# A sanitized start takes a while on a busy machine.
web=""
for _ in $(seq 240); do
  kill -0 "$runner" 2>/dev/null || fail "the program ended before a web process loaded the extension"
  web=$(with_extension)
  web=${web%%$'\n'*}
  [ -n "$web" ] && break
  sleep 0.5
done
[ -n "$web" ] || fail "no web process loaded the extension within two minutes"
echo "sanitized-run: web process $web loaded the extension; watching the program for ${seconds} s"
for _ in $(seq "$seconds"); do
  kill -0 "$runner" 2>/dev/null || fail "the program ended while it ran"
  sleep 1
done
kill -0 "$web" 2>/dev/null || fail "the web process with the extension ended while the program ran"

main=$(of_this_run "^$program")
main=${main%%$'\n'*}
[ -n "$main" ] || fail "the program's process is gone"
kill -TERM "$main"
status=0
wait "$runner" || status=$?
runner=""
if grep -qE "runtime error|ERROR: (Address|Leak)Sanitizer" "$run/output"; then
  fail "a sanitizer reported:"
fi
[ "$status" = 0 ] || fail "the program quit with $status"
echo "sanitized-run: the program ran ${seconds} s with its extension and quit cleanly"
