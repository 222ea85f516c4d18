#!/usr/bin/env bash
# The built interface in Debian's Chromium with a fake native bridge, served from 127.0.0.1:
# two pages share one browser context like two windows share one web context.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/voxquill-ui-e2e.XXXXXX)"
trap 'rm -rf "$work"' EXIT

chromium_bin="${VOXQUILL_CHROMIUM:-/usr/bin/chromium}"
if [ ! -x "$chromium_bin" ]; then
  echo "ui-browser: Chromium not found at $chromium_bin (install Debian's chromium package)" >&2
  exit 1
fi

# Our own build folders, so a parallel CMake build of the interface is never disturbed. The
# build runs modules from its work folder, which must find the interface's packages from there.
ln -s "$root/ui/node_modules" "$work/node_modules"
# Vite refuses a second build of the same project while one runs; ours writes only to its own
# folders, so it may pass that lock.
(cd "$root/ui" && VOXQUILL_UI_OUT="$work/build" VOXQUILL_UI_KIT_DIR="$work/kit" \
  timeout 300 node_modules/.bin/vite build --bypass-lock >"$work/build.log" 2>&1) || { cat "$work/build.log" >&2; exit 1; }

# The fake native bridge the unit tests use too, bundled into one script for the pages.
timeout 300 node "$root/tests/e2e/transformations/build-page-entry.mjs" "$work/fake-bridge" \
  "$root/ui/test-support/browser-fake-bridge.ts" >"$work/fake-bridge.log" 2>&1 || { cat "$work/fake-bridge.log" >&2; exit 1; }

cd "$root/ui"
VOXQUILL_UI_BUILD="$work/build" VOXQUILL_CHROMIUM="$chromium_bin" VOXQUILL_FAKE_BRIDGE_SCRIPT="$work/fake-bridge/page-entry.js" \
  timeout 300 node "$root/tests/e2e/ui-browser.mjs"
