# Sourced by the end-to-end suites that drive the real program through WebKitWebDriver. Gives the
# program a private HOME, XDG folders and TMPDIR (it never touches a real profile), starts the
# driver on loopback and, on exit, stops the driver and the program instances that run with this
# suite's HOME, then removes the private folder.
#
# After e2e_locate: `here` (the suites' folder), `root`, `build` (VOXQUILL_BUILD_DIR or
# root/build) and `program` (the executable); a caller with its own program skips it and sets
# `program` itself. After e2e_start: `work` (the private folder) and `driver_port`.
# Suites add their own clean-up commands to `e2e_cleanup_cmds`.

e2e_locate() {
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  root="$(cd "$here/../.." && pwd)"
  build="${VOXQUILL_BUILD_DIR:-$root/build}"
  program="$build/src/voxquill"
}

e2e_fail() { echo "FAIL $*"; exit 1; }

# check <name> <command...>: one verdict line; a failure sets the suite's `status` to 1.
check() {
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; status=1; fi
}

e2e_require_display() {
  [ -n "${DISPLAY:-}" ] || e2e_fail "DISPLAY is not set (start Xvfb: tests/services/10-xvfb.sh)"
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || e2e_fail "DBUS_SESSION_BUS_ADDRESS is not set (tests/services/20-dbus.sh)"
  [ -x "$program" ] || e2e_fail "$program is missing (build first)"
  command -v WebKitWebDriver >/dev/null || e2e_fail "WebKitWebDriver is missing (apt package webkit2gtk-driver)"
}

# The capture suites record from the private daemon of tests/services/30-pulse.sh.
e2e_require_pulse() {
  [ -n "${PULSE_SERVER:-}" ] && [ -p "${VOXQUILL_TEST_PULSE_FIFO:-}" ] ||
    e2e_fail "no private PulseAudio daemon (tests/services/30-pulse.sh): PULSE_SERVER and VOXQUILL_TEST_PULSE_FIFO are needed"
}

# The generated engine models and their phrases (tests/e2e/CMakeLists.txt): sets `fixtures`. A
# damaged model must end the program, not leave it waiting on a debugger.
e2e_require_fixtures() {
  fixtures="$build/e2e/fixtures.json"
  [ -f "$fixtures" ] || e2e_fail "$fixtures is missing (configure and build first)"
  export GGML_NO_BACKTRACE=1
}

driver_pid=""
e2e_cleanup_cmds=()
e2e_cleanup() {
  local rc=$? i
  for ((i=${#e2e_cleanup_cmds[@]}-1; i>=0; i--)); do eval "${e2e_cleanup_cmds[$i]}" || true; done
  if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true; fi
  # The program started by the driver is ours alone: it runs with this suite's HOME.
  local pid
  for pid in $(pgrep -f "^$program" || true); do
    if grep -qz "^HOME=$HOME$" "/proc/$pid/environ" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  done
  # The private folder of a suite that failed or whose program crashed (the program's log and
  # crash log, the driver's log) is kept under VOXQUILL_E2E_KEEP when that is set.
  if [ -n "${VOXQUILL_E2E_KEEP:-}" ] && [ -n "${work:-}" ] &&
     { [ "$rc" -ne 0 ] || [ -s "$work/tmp/voxquill-crash.log" ]; }; then
    mkdir -p "$VOXQUILL_E2E_KEEP" && cp -a "$work" "$VOXQUILL_E2E_KEEP/" 2>/dev/null || true
  fi
  [ -n "${work:-}" ] && rm -rf "$work"
}

# e2e_start_answering_dialogs <name>: e2e_start, with the file dialogs answered from
# "$replies/dialog.json" (written by the suite) instead of shown. The program inherits the variable
# from the driver, so it is named before the driver starts.
e2e_start_answering_dialogs() {
  replies="$(mktemp -d "/tmp/voxquill-e2e-$1-dialog.XXXXXX")"
  export VOXQUILL_TEST_DIALOG_REPLIES="$replies/dialog.json"
  e2e_start "$1"
  e2e_cleanup_cmds+=("rm -rf '$replies'")
}

# e2e_start <name>: the private folders, the clean-up trap and the driver.
e2e_start() {
  work="$(mktemp -d "/tmp/voxquill-e2e-$1.XXXXXX")"
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" SHELL=/bin/sh TMPDIR="$work/tmp"
  mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  trap e2e_cleanup EXIT

  driver_port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  WebKitWebDriver --port="$driver_port" --host=local >"$work/driver.log" 2>&1 &
  driver_pid=$!
  local _
  for _ in $(seq 1 50); do
    curl -s "http://127.0.0.1:$driver_port/status" >/dev/null 2>&1 && break
    sleep 0.1
  done
}

# Ends the driver's session (the program exits with it).
e2e_end_session() { # session id
  [ -n "$1" ] && curl -s -m 10 -X DELETE "http://127.0.0.1:$driver_port/session/$1" >/dev/null || true
}

# e2e_finish <suite name> <status>: ends the session named in $work/result.json, fails the suite
# when a page's content policy refused anything (the pages' console, written to the driver's log
# under automation), shows the program's last log lines when the suite failed, prints the verdict
# and exits with the status.
e2e_finish() {
  local session status="$2"
  session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
  e2e_end_session "$session"
  if grep -q "Content Security Policy" "$work/driver.log" 2>/dev/null; then
    echo "FAIL the pages ran without content-policy refusals"
    grep "Content Security Policy" "$work/driver.log" | sort | uniq -c | head -n 10 | sed 's/^/     /'
    status=1
  else
    echo "ok   the pages ran without content-policy refusals"
  fi
  set -- "$1" "$status"
  if [ "$2" -ne 0 ]; then
    echo "     program log (last lines):"
    tail -n 40 "$XDG_STATE_HOME/com.voxquill.app/logs/voxquill.log" 2>/dev/null | sed 's/^/     /' || true
    echo "     driver log, pages' console included (last lines):"
    tail -n 20 "$work/driver.log" 2>/dev/null | cut -c1-400 | sed 's/^/     /' || true
    if [ -n "${PULSE_SERVER:-}" ]; then
      echo "     sound server: $(timeout 5 pactl info 2>&1 | grep -E 'Default Sink|Connection failure' || echo 'no answer in 5 s')"
    fi
  fi
  [ "$2" -eq 0 ] && echo "$1 e2e: all checks passed" || echo "$1 e2e: FAILED"
  exit "$2"
}
