# Starts every service of the test run (each tests/services/*.sh starts one when sourced and
# pushes its stop command) in a private runtime folder, and stops them, newest first, and removes
# the folder when the sourcing shell exits. Sourced by scripts/run-tests.sh and the benches that
# run the real program.
#
#   source tests/services/start.bash; start_test_services <name>   (needs `root`: the checkout)
start_test_services() {
  export VOXQUILL_TEST_RUNTIME
  VOXQUILL_TEST_RUNTIME="$(mktemp -d "/tmp/voxquill-$1.XXXXXX")"
  cleanup_cmds=()
  trap stop_test_services EXIT
  local service
  for service in "$root"/tests/services/*.sh; do
    # shellcheck source=/dev/null
    source "$service"
  done
}

stop_test_services() {
  local i
  for ((i = ${#cleanup_cmds[@]} - 1; i >= 0; i--)); do eval "${cleanup_cmds[$i]}" || true; done
  rm -rf "$VOXQUILL_TEST_RUNTIME"
}
