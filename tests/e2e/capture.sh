#!/usr/bin/env bash
# Every word of a push-to-talk take is captured (capture.mjs): the trigger key is held through
# XTest for 0.5, 1, 1.5 and 3 s while the real program records from a timer-driven source (the
# private daemon's 48 kHz sine source, and a null output's monitor remapped as a 44.1 kHz stereo
# microphone and fed a tone without pause), and each take's WAV must hold the time the key was
# held, less at most 100 ms at the start and 30 ms at the end.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
command -v pacat >/dev/null || e2e_fail "pacat is missing (apt package pulseaudio-utils)"
e2e_start capture

# The daemon is shared with the other suites: the remapped source and its feed are removed afterwards.
remapped_name="VoxQuillRemapped$$"
module="$(timeout 10 pactl load-module module-remap-source master=null.monitor source_name="vq_remapped_$$" \
  format=s16le rate=44100 channels=2 source_properties=device.description="$remapped_name")"
e2e_cleanup_cmds+=("timeout 10 pactl unload-module $module")
# A tone played into the null output without pause, as a live playback does (small buffer).
mkfifo "$work/tone"
pacat --playback -d null --raw --rate=44100 --channels=2 --format=s16le --latency-msec=20 <"$work/tone" &
e2e_cleanup_cmds+=("kill $! 2>/dev/null")
node -e '
  const rate = 44100, block = Buffer.alloc(rate * 4);
  for (let i = 0; i < rate; i++) {
    const v = Math.round(8000 * Math.sin((2 * Math.PI * 330 * i) / rate));
    block.writeInt16LE(v, i * 4); block.writeInt16LE(v, i * 4 + 2);
  }
  const out = () => { while (process.stdout.write(block)); process.stdout.once("drain", out); };
  process.stdout.on("error", () => process.exit(0));
  out();' >"$work/tone" &
e2e_cleanup_cmds+=("kill $! 2>/dev/null")

status=0
timeout 600 node "$here/capture.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" \
  "$remapped_name" || status=1
e2e_finish capture "$status"
