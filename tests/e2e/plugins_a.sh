#!/usr/bin/env bash
# End-to-end test of the file, path, dialog, opener, OS, process, launch-at-login, macOS
# permission and updater plugins in the real program under Xvfb, driven through WebKitWebDriver
# (plugins_a.mjs): each answers from "main" and is refused from "overlay"; transform-clipboard
# holds its share. Then a restart and an exit through the process plugin, and a real folder
# dialog on screen (screenshot kept in the build folder).
#
# Needs DISPLAY (tests/services/10-xvfb.sh) and DBUS_SESSION_BUS_ADDRESS (20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
# Files the program reads through its environment, which it inherits from the driver: they are
# named before the driver starts.
files="$(mktemp -d /tmp/voxquill-e2e-plugins-a-files.XXXXXX)"
export VOXQUILL_E2E_WORK="$files"
export VOXQUILL_E2E_OPENED="$files/opened.log"
export VOXQUILL_TEST_DIALOG_REPLIES="$files/dialog.json"
e2e_start plugins-a
e2e_cleanup_cmds+=("rm -rf '$files'")
port="$driver_port"

status=0
# Default handlers that record what they were asked to open, instead of a browser and a file
# manager.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$VOXQUILL_E2E_OPENED" >"$files/record"
chmod 755 "$files/record"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/https;inode/directory;\n' \
  "$files/record" >"$XDG_DATA_HOME/applications/vq-e2e-opener.desktop"
printf '[Default Applications]\nx-scheme-handler/https=vq-e2e-opener.desktop\ninode/directory=vq-e2e-opener.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

# The dialogs answer from this file while it exists.
printf '{"save": "%s", "open": "%s"}' "$files/saved.wav" "$files/models" >"$VOXQUILL_TEST_DIALOG_REPLIES"

program_pids() { # the instances running with this suite's HOME
  local pid
  for pid in $(pgrep -f "^$program" || true); do
    # An if, not `&&`: with another suite's instance listed last the function would fail, and
    # under `set -e` the suite would end there without a word.
    if grep -qz "^HOME=$HOME$" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
  done
}

timeout 180 node "$here/plugins_a.mjs" "http://127.0.0.1:$port" "$program" checks "$work/result.json" || status=1

# The page asked for a restart last: the first instance ends, a new one starts after it.
first_pid="$(node -e 'const r=require(process.argv[1]); process.stdout.write(String(r.pid||""))' "$work/result.json" 2>/dev/null || true)"
restarted=""
for _ in $(seq 1 100); do
  pids="$(program_pids)"
  if [ -n "$pids" ] && ! grep -qx "$first_pid" <<<"$pids"; then restarted="$pids"; break; fi
  sleep 0.1
done
check "restart ends the program (pid $first_pid) and starts it again ($restarted)" test -n "$restarted"
if [ -n "$restarted" ]; then
  check "the restarted program has the same command line" \
    grep -qz -- '--automation' "/proc/$(head -n1 <<<"$restarted")/cmdline"
  for pid in $restarted; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do [ -z "$(program_pids)" ] && break; sleep 0.1; done
fi

# A real folder dialog (no reply file), then exit through the process plugin.
rm -f "$VOXQUILL_TEST_DIALOG_REPLIES"
mkdir -p "$build/e2e"
export VOXQUILL_E2E_SHOT="$build/e2e/plugins-a-dialog.png"
timeout 120 node "$here/plugins_a.mjs" "http://127.0.0.1:$port" "$program" dialog-and-exit "$work/result2.json" || status=1
gone=1
for _ in $(seq 1 50); do [ -z "$(program_pids)" ] && { gone=0; break; }; sleep 0.1; done
check "process.exit ends the program" test "$gone" -eq 0
echo "     dialog screenshot: $VOXQUILL_E2E_SHOT"

[ "$status" -eq 0 ] && echo "plugins-a e2e: all checks passed" || echo "plugins-a e2e: FAILED"
exit "$status"
