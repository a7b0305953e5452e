#!/usr/bin/env bash
# Runs a window test program on its own X server under a window manager, as users' desktops run it:
#   scripts/wm-run.sh [--wm openbox|xfwm4] [--compositor] [--screen WxH] -- program [arguments...]
# openbox by default; xfwm4 runs without its own compositor, on a session bus of its own (its
# settings service needs one). With --compositor, xcompmgr owns the screen's compositing selection
# before the program starts.
# Each of the three gets 30 s to come up (a loaded machine is slow). Every process started here
# ends with the program (or after the time limit, KESTO_WM_RUN_LIMIT seconds, 240 by default);
# the program's exit code is the script's.
set -uo pipefail

compositor=0
screen=1366x768
wm=openbox
while [ $# -gt 0 ]; do
  case "$1" in
    --compositor) compositor=1; shift ;;
    --screen) screen="$2"; shift 2 ;;
    --wm) wm="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm openbox|xfwm4] [--compositor] [--screen WxH] -- program [args...]" >&2; exit 2; }
case "$wm" in
  openbox | xfwm4) ;;
  *) echo "wm-run: unknown window manager $wm" >&2; exit 2 ;;
esac
limit="${KESTO_WM_RUN_LIMIT:-240}"

pids=()
runtime=""
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    # A process that ignores TERM for two seconds is killed.
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.2; done
    kill -9 "${pids[$i]}" 2>/dev/null
    wait "${pids[$i]}" 2>/dev/null
  done
  [ -n "$runtime" ] && rm -rf "$runtime"
}
# Ends what a failed start left, keeping the runtime folder.
cleanup_started() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -9 "${pids[$i]}" 2>/dev/null; wait "${pids[$i]}" 2>/dev/null; done
  pids=()
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Starts Xvfb on a free display number (the server reports the one it took on the file
# descriptor) and the manager on it. On a crowded machine a server can go away before the manager
# connects: the pair is started again, up to three times.
start_desktop() {
  local display="" _
  rm -f "$runtime/display"
  exec 9>"$runtime/display"
  Xvfb -displayfd 9 -screen 0 "${screen}x24" -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do
    display="$(tr -d '\n' <"$runtime/display")"
    [ -n "$display" ] && break
    sleep 0.1
  done
  exec 9>&-
  if [ -z "$display" ]; then
    echo "wm-run: Xvfb did not start" >&2
    cat "$runtime/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"

  # The manager's own configuration only: no user's autostart or menus.
  export XDG_CONFIG_HOME="$runtime/config" XDG_CONFIG_DIRS="$runtime/config"
  mkdir -p "$XDG_CONFIG_HOME"
  if [ "$wm" = xfwm4 ]; then
    # The bus reports its address on the file descriptor once it listens.
    rm -f "$runtime/bus"
    exec 8>"$runtime/bus"
    dbus-daemon --session --nofork --print-address=8 >"$runtime/dbus.log" 2>&1 &
    pids+=($!)
    local bus=""
    for _ in $(seq 1 300); do
      bus="$(head -n 1 "$runtime/bus")"
      [ -n "$bus" ] && break
      sleep 0.1
    done
    exec 8>&-
    DBUS_SESSION_BUS_ADDRESS="$bus" xfwm4 --compositor=off --sm-client-disable >"$runtime/$wm.log" 2>&1 &
  else
    openbox --sm-disable >"$runtime/$wm.log" 2>&1 &
  fi
  pids+=($!)
  # The manager is up when it has set its check window on the root.
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
  echo "wm-run: $wm did not start on $DISPLAY" >&2
  cat "$runtime/$wm.log" "$runtime/xvfb.log" >&2
  return 1
}

runtime="$(mktemp -d)"
started=0
for _ in 1 2 3; do
  if start_desktop; then started=1; break; fi
  cleanup_started
done
[ "$started" = 1 ] || exit 1

if [ "$compositor" = 1 ]; then
  xcompmgr >"$runtime/xcompmgr.log" 2>&1 &
  pids+=($!)
  # Up when it has made the window that owns the screen's compositing selection.
  for _ in $(seq 1 300); do
    xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"' && break
    sleep 0.1
  done
  if ! xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"'; then
    echo "wm-run: xcompmgr did not start" >&2
    cat "$runtime/xcompmgr.log" >&2
    exit 1
  fi
fi

export KESTO_WM="$wm" KESTO_WM_COMPOSITED="$compositor"
timeout --kill-after=5 "$limit" "$@" &
test_pid=$!
pids+=($test_pid)
wait "$test_pid"
rc=$?
exit "$rc"
