#!/usr/bin/env bash
# End-to-end test of the interface's transcribeBlob in the real program, driven through
# WebKitWebDriver from the main window's page (transcription.mjs): the three local engines with
# their generated test models, audio compression through the native command runner and the
# system's ffmpeg, and a missing model refused before the engine is reached.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services/10-xvfb.sh, 20-dbus.sh), ffmpeg, and
# the generated models of the build folder.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
fixtures="$build/e2e/fixtures.json"
e2e_require_display
[ -f "$fixtures" ] || e2e_fail "$fixtures is missing (configure and build first)"
command -v ffmpeg >/dev/null || e2e_fail "ffmpeg is missing"
export GGML_NO_BACKTRACE=1
e2e_start transcription

# The interface's modules under test, bundled into one script for the page.
(cd "$root/ui" && timeout 300 node "$here/transformations/build-page-entry.mjs" "$work/page" \
  "$here/transcription/page-entry.ts" >"$work/bundle.log" 2>&1) ||
  { cat "$work/bundle.log" >&2; e2e_fail "could not bundle the page script"; }

# The interface takes a Moonshine model only from a folder named for its variant and language.
moonshine_dir="$(node -e 'process.stdout.write(require(process.argv[1]).MOONSHINE_DIR)' "$fixtures")"
mkdir -p "$work/models"
ln -s "$moonshine_dir" "$work/models/moonshine-tiny-en"

status=0
timeout 240 node "$here/transcription.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
  "$work/page/page-entry.js" "$work/models/moonshine-tiny-en" "$work/result.json" || status=1
e2e_finish transcription "$status"
