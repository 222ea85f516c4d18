# A timer-driven microphone for the capture suite and bench: the private daemon's null output's
# monitor remapped as a 44.1 kHz stereo s16 source, fed a 330 Hz tone without pause through a
# small playback buffer, as a live playback does. The daemon is shared, so the source and its
# feed are removed afterwards by the commands pushed onto the named clean-up array.
#
#   remapped_source_start <clean-up array name> <description> <source name> <folder for the feed's FIFO>
remapped_source_start() {
  local -n cleanup="$1"
  local description="$2" source_name="$3" tone="$4/tone" module
  module="$(timeout 10 pactl load-module module-remap-source master=null.monitor source_name="$source_name" \
    format=s16le rate=44100 channels=2 source_properties=device.description="$description")"
  cleanup+=("timeout 10 pactl unload-module $module")
  mkfifo "$tone"
  pacat --playback -d null --raw --rate=44100 --channels=2 --format=s16le --latency-msec=20 <"$tone" &
  cleanup+=("kill $! 2>/dev/null")
  node -e '
    const rate = 44100, block = Buffer.alloc(rate * 4);
    for (let i = 0; i < rate; i++) {
      const v = Math.round(8000 * Math.sin((2 * Math.PI * 330 * i) / rate));
      block.writeInt16LE(v, i * 4); block.writeInt16LE(v, i * 4 + 2);
    }
    const out = () => { while (process.stdout.write(block)); process.stdout.once("drain", out); };
    process.stdout.on("error", () => process.exit(0));
    out();' >"$tone" &
  cleanup+=("kill $! 2>/dev/null")
}
