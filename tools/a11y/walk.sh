#!/usr/bin/env bash
# Starts Kelp Studio on a virtual screen with its own accessibility bus and shows
# what a screen reader reaches of it over AT-SPI (a developer tool, not run by the tests).
#
#   tools/a11y/walk.sh [-s STEPS] [FILE...]
#
# Builds nothing: build kelp-studio first (scripts/run or cmake --build build --target
# kelp-studio; KELP_BINARY names another binary). HOME is a fresh temporary folder, so
# the licence window comes up: the runner agrees to it. The FILEs are opened as on the
# command line. Without -s the runner walks the whole application once. STEPS is a bash
# file run once the editor is up, with these commands:
#   walk [ARGS]     tools/a11y/walk.py ARGS (--window TITLE, --find NAME, --press NAME…)
#   key KEYS...     xdotool key names (ctrl+shift+l, Return, alt+i …) to the front window
#   window TITLE    waits until a window titled TITLE (a part of it) is shown
#   shot NAME       a screenshot to $A11Y_OUT/NAME.png (A11Y_OUT defaults to the temp folder)
# Examples: tools/a11y/editor.steps, library.steps and imagemap.steps (each says how to
# run it; the pages they open are in tools/a11y/pages); orca.steps and the orca-*.steps
# (checker, batchfind, preview, imagemap) run the Orca screen reader itself and print
# what it says; reader.steps prints what AT-SPI tells of the keyboard (events.py) and
# which objects say they are focused after each window closes, without Orca; help.steps
# what a reader gets of the help book's page as Tab goes from link to link.
# Needs: at-spi2-core python3-pyatspi xvfb xdotool openbox dbus (apt-get install them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ "${1:-}" != --inside ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift
steps=
if [ "${1:-}" = -s ]; then steps=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2; fi

bin=${KELP_BINARY:-$(find "$top/build" -maxdepth 2 -type f -name kelp-studio -perm -u+x | head -1)}
[ -n "$bin" ] || { echo "no kelp-studio under $top/build: build it first" >&2; exit 1; }
tmp=$(mktemp -d /tmp/kelp-a11y.XXXXXX)
export A11Y_OUT=${A11Y_OUT:-$tmp}
mkdir -p "$tmp/home" "$tmp/run"; chmod 700 "$tmp/run"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp/home" "$tmp/run"; }
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & pids+=($!)
openbox >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break; sleep 0.1; done

HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" TMPDIR="$tmp/run" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  QTWEBENGINE_DISABLE_SANDBOX=1 KELP_STUDIO_RESOURCES="${KELP_STUDIO_RESOURCES:-$top/resources}" \
  "$bin" "$@" > "$tmp/app.log" 2>&1 & app=$!; pids=("$app" "${pids[@]}")

window() {
  local w
  for _ in $(seq 150); do
    w=$(xdotool search --onlyvisible --pid "$app" --name "$1" 2>/dev/null | tail -1)
    [ -n "$w" ] && { xdotool windowactivate --sync "$w" 2>/dev/null || true; return 0; }
    sleep 0.2
  done
  echo "no window titled '$1' came" >&2; return 1
}
key() { xdotool key --delay 80 "$@"; }
walk() { /usr/bin/python3 "$top/tools/a11y/walk.py" "$@"; }
shot() { import -window root "$A11Y_OUT/$1.png" && echo "screenshot $A11Y_OUT/$1.png"; }

window "" && sleep 1 && key Return   # the licence: Agree
sleep 1
if [ -n "$steps" ]; then source "$steps"; else walk; fi
echo "--- the editor's output: $tmp/app.log"
