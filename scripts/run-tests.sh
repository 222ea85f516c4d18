#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit and integration tests (CTest) with the real
# services they need (Xvfb, a session bus, a keyring, a private PulseAudio daemon), the
# interface's unit tests and the end-to-end tests. Services are private to this run, bound to
# loopback or local sockets, and stopped on exit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
export VOXQUILL_BUILD_DIR="$build"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# Each file in tests/services starts one service when sourced and pushes its stop command.
# shellcheck source=../tests/services/start.bash
source "$root/tests/services/start.bash"
start_test_services test

status=0
ctest --test-dir "$build" --output-on-failure -j "${VOXQUILL_TEST_JOBS:-$(nproc)}" --timeout 600 || status=1
bash "$root/tests/fuzz/run.sh" || status=1

(cd "$root/ui" && npm test --silent) || status=1
# No import cycles between the files or the folders of the interface.
(cd "$root/ui" && npm run --silent check:cycles) || status=1
# Every C, C++ and interface file in the project's one style (scripts/format.sh --fix applies it).
bash "$root/scripts/format.sh" || status=1
for suite in "$root"/tests/e2e/*.sh; do
  echo "== e2e: $(basename "$suite")"
  bash "$suite" || status=1
done

if [ "$status" -eq 0 ]; then echo "All test suites passed."; else echo "Some test suites FAILED."; fi
exit "$status"
