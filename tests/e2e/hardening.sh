#!/usr/bin/env bash
# End-to-end checks of the page-call path against hostile input in the real program under Xvfb,
# driven through WebKitWebDriver (hardening.mjs): a 1 MiB Uint8Array posted straight to the
# message handler, oversized names, lone surrogates, and the file scheme kept to its folders
# (a path outside, a link pointing out, the overlay asking for /etc/hostname), the root and system
# folders refused as the declared folder, only a folder the user picked in the folder dialog
# declared (not the home folder, /root, another home or any other folder), and markup injected into
# a page never run as script.
#
# Needs DISPLAY (tests/services/10-xvfb.sh) and DBUS_SESSION_BUS_ADDRESS (20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_start_answering_dialogs hardening

# Inside the data folder: a file, and a link to a file outside. Beside it: the folder the main
# window declares, and one it does not.
data="$XDG_DATA_HOME/com.voxquill.app"
mkdir -p "$data/recordings" "$work/chosen" "$work/elsewhere"
printf 'inside' >"$data/recordings/probe.txt"
printf 'chosen' >"$work/chosen/take.wav"
printf 'secret' >"$work/elsewhere/secret.txt"
# The user's own home with a secret in it, and another user's home-like folder with a key.
mkdir -p "$HOME" "$work/other-home/.ssh"
printf 'secret' >"$HOME/secret.txt"
printf 'key' >"$work/other-home/.ssh/id_ed25519"
ln -s "$work/elsewhere/secret.txt" "$data/recordings/link-out.txt"
# Links a page might declare as its recordings folder to reach the whole disk.
ln -s / "$work/to-root"
ln -s /etc "$work/to-etc"
export VOXQUILL_E2E_DATA="$data" VOXQUILL_E2E_CHOSEN="$work/chosen" VOXQUILL_E2E_ELSEWHERE="$work/elsewhere" \
  VOXQUILL_E2E_ROOT_LINK="$work/to-root" VOXQUILL_E2E_ETC_LINK="$work/to-etc" VOXQUILL_E2E_OTHER_HOME="$work/other-home"

timeout 240 node "$here/hardening.mjs" "http://127.0.0.1:$driver_port" "$program"
