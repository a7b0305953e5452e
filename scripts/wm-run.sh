#!/usr/bin/env bash
# Runs a window test program on its own X server under a window manager, as users' desktops run it:
#   scripts/wm-run.sh [--wm none|openbox|xfwm4|icewm|fluxbox] [--compositor] [--screen WxH] -- program [arguments...]
# openbox by default; "none" runs the server alone. xfwm4 runs without its own compositor, on a
# session bus of its own (its settings service needs one); icewm and fluxbox run with their
# taskbar and toolbar, from configurations written here (no user's files are read).
# With --compositor, xcompmgr owns the screen's compositing selection before the program starts.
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
[ $# -gt 0 ] || { echo "usage: $0 [--wm none|openbox|xfwm4|icewm|fluxbox] [--compositor] [--screen WxH] -- program [args...]" >&2; exit 2; }
case "$wm" in
  none | openbox | xfwm4 | icewm | fluxbox) ;;
  *) echo "wm-run: unknown window manager $wm" >&2; exit 2 ;;
esac
limit="${KESTO_WM_RUN_LIMIT:-240}"

pids=()
runtime=""
cleanup() {
  local i pid left
  # All at once: each ends on its own TERM, the server too, so none waits for another.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # A process that ignores TERM for two seconds is killed; one that has ended is reaped at once
  # (kill -0 finds an ended child until it is waited for).
  for _ in $(seq 1 200); do
    left=0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || continue
      [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null)" = Z ] && continue
      left=1
      break
    done
    [ "$left" = 0 ] && break
    sleep 0.01
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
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
# Runs a command every 20 ms until it succeeds, for up to 30 s (a loaded machine is slow), so that
# a start-up wait ends as soon as what it waits for is there. Status 2 from the command ends the
# wait at once (what was awaited can no longer come).
poll() {
  local _ rc
  for _ in $(seq 1 1500); do
    "$@"
    rc=$?
    [ "$rc" = 0 ] || [ "$rc" = 2 ] && return "$rc"
    sleep 0.02
  done
  "$@"
}
display_reported() { [ -s "$runtime/display" ]; }
bus_reported() { [ -n "$(head -n 1 "$runtime/bus")" ]; }
# The manager is up when it has set its check window on the root; it ended if it died.
manager_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
  kill -0 "${pids[-1]}" 2>/dev/null || return 2
  return 1
}
compositor_up() { xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"'; }
trap cleanup EXIT
trap 'exit 143' TERM INT

# Starts Xvfb on a free display number (the server reports the one it took on the file
# descriptor) and the manager on it. On a crowded machine a server can go away before the manager
# connects: the pair is started again, up to three times.
start_desktop() {
  local display="" _
  rm -f "$runtime/display"
  exec 9>"$runtime/display"
  # "-noreset": a server whose last client leaves resets and refuses connections meanwhile, and a
  # program's children come and go (without a manager the program may be its only client).
  Xvfb -displayfd 9 -screen 0 "${screen}x24" -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
  pids+=($!)
  poll display_reported
  display="$(tr -d '\n' <"$runtime/display")"
  exec 9>&-
  if [ -z "$display" ]; then
    echo "wm-run: Xvfb did not start" >&2
    cat "$runtime/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"

  [ "$wm" = none ] && return 0
  # The manager's own configuration only: no user's autostart or menus.
  export XDG_CONFIG_HOME="$runtime/config" XDG_CONFIG_DIRS="$runtime/config"
  mkdir -p "$XDG_CONFIG_HOME"
  if [ "$wm" = icewm ]; then
    # icewm alone (no session, no background or tray program), with its taskbar.
    mkdir -p "$runtime/icewm"
    printf 'ShowTaskBar=1\nTaskBarShowTray=0\nTaskBarShowMailboxStatus=0\n' >"$runtime/icewm/preferences"
    HOME="$runtime" ICEWM_PRIVCFG="$runtime/icewm" icewm >"$runtime/$wm.log" 2>&1 &
  elif [ "$wm" = fluxbox ]; then
    # Its toolbar at the bottom, no tray in it, no menus or keys of a user's.
    mkdir -p "$runtime/fluxbox"
    : >"$runtime/fluxbox/menu"
    : >"$runtime/fluxbox/keys"
    : >"$runtime/fluxbox/apps"
    # No wallpaper: fluxbox's setter finds no program to set one and says so in a window of its own.
    mkdir -p "$runtime/bin"
    printf '#!/bin/sh\nexit 0\n' >"$runtime/bin/fbsetbg"
    chmod +x "$runtime/bin/fbsetbg"
    printf '%s\n' "session.configVersion: 13" "session.menuFile: $runtime/fluxbox/menu" \
      "session.keyFile: $runtime/fluxbox/keys" "session.appsFile: $runtime/fluxbox/apps" \
      "session.screen0.toolbar.visible: true" "session.screen0.toolbar.placement: BottomCenter" \
      "session.screen0.toolbar.tools: iconbar, clock" "session.screen0.focusModel: ClickFocus" \
      "session.screen0.workspaces: 1" >"$runtime/fluxbox/init"
    PATH="$runtime/bin:$PATH" HOME="$runtime" fluxbox -rc "$runtime/fluxbox/init" >"$runtime/$wm.log" 2>&1 &
  elif [ "$wm" = xfwm4 ]; then
    # The bus reports its address on the file descriptor once it listens.
    rm -f "$runtime/bus"
    exec 8>"$runtime/bus"
    dbus-daemon --session --nofork --print-address=8 >"$runtime/dbus.log" 2>&1 &
    pids+=($!)
    poll bus_reported
    local bus
    bus="$(head -n 1 "$runtime/bus")"
    exec 8>&-
    DBUS_SESSION_BUS_ADDRESS="$bus" xfwm4 --compositor=off --sm-client-disable >"$runtime/$wm.log" 2>&1 &
  else
    openbox --sm-disable >"$runtime/$wm.log" 2>&1 &
  fi
  pids+=($!)
  poll manager_up && return 0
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
  if ! poll compositor_up; then
    echo "wm-run: xcompmgr did not start" >&2
    cat "$runtime/xcompmgr.log" >&2
    exit 1
  fi
fi

# Tests read KESTO_WM as "a manager runs"; without one they run as on a bare server.
if [ "$wm" = none ]; then
  unset KESTO_WM
  export KESTO_WM_COMPOSITED="$compositor"
else
  export KESTO_WM="$wm" KESTO_WM_COMPOSITED="$compositor"
fi
timeout --kill-after=5 "$limit" "$@" &
test_pid=$!
pids+=($test_pid)
wait "$test_pid"
rc=$?
# Reaped: its number is no longer ours to signal.
unset 'pids[-1]'
exit "$rc"
