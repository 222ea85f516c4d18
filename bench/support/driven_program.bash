# Sourced by the benches that drive the real program through WebKitWebDriver on the test run's
# private services. Before sourcing: `root` (the checkout).
#
#   bench_driven_setup <name> [program...]   `programs` (default: the build's), `fixtures`, services
#   bench_driven_run <name> <seconds> <script.mjs> <program> [script arguments...]
#       one run of the script under the driver: node <script> <driver url> <program> <fixtures>
#       <result file> [script arguments...], then the session ended
bench_driven_setup() {
  local name="$1"
  shift
  build="${VOXQUILL_BUILD_DIR:-$root/build}"
  programs=("$@")
  [ "${#programs[@]}" -gt 0 ] || programs=("$build/src/voxquill")
  local program
  for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "$name: $program is missing (build first)"; exit 1; }
  done
  fixtures="$build/e2e/fixtures.json"
  [ -f "$fixtures" ] || { echo "$name: $fixtures is missing (configure and build first)"; exit 1; }
  # shellcheck source=../../tests/services/start.bash
  source "$root/tests/services/start.bash"
  start_test_services "bench-$name"
}

bench_driven_run() {
  local name="$1" seconds="$2" script="$3" program="$4"
  shift 4
  (
    # shellcheck source=../../tests/e2e/support/program.bash
    source "$root/tests/e2e/support/program.bash"
    e2e_start "$name"
    export GGML_NO_BACKTRACE=1
    timeout "$seconds" node "$script" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" "$@" \
      || echo "$name: the run did not complete"
    session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
    e2e_end_session "$session"
  )
}
