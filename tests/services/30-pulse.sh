# A private PulseAudio daemon for the capture tests (sourced by scripts/run-tests.sh).
# Sources: "pipesrc" plays back exactly the s16le mono 16 kHz samples written to a FIFO (and
# faster than real time), "sine" a 440 Hz tone at 48 kHz; "null" is an output whose monitor
# must never be offered as a microphone. The daemon runs with a runtime folder of its own and is
# stopped by its PID.
pulse_dir="$VOXQUILL_TEST_RUNTIME/pulse"
mkdir -p "$pulse_dir/runtime" "$pulse_dir/state"
chmod 700 "$pulse_dir/runtime"
pulse_fifo="$pulse_dir/capture.fifo"
rm -f "$pulse_fifo"  # the module makes the FIFO itself
pulse_socket="$pulse_dir/runtime/native"
(
  export XDG_RUNTIME_DIR="$pulse_dir/runtime" HOME="$pulse_dir/state" PULSE_STATE_PATH="$pulse_dir/state"
  unset PULSE_SERVER
  timeout 20 pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    --log-target=file:"$pulse_dir/pulse.log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse_socket" \
    -L "module-pipe-source source_name=pipesrc file=$pulse_fifo format=s16le rate=16000 channels=1 source_properties=device.description=VoxQuillPipe" \
    -L "module-sine-source source_name=sine rate=48000 frequency=440 source_properties=device.description=VoxQuillSine" \
    -L "module-null-sink sink_name=null sink_properties=device.description=VoxQuillNull" 2>>"$pulse_dir/pulse.err"
) || echo "30-pulse.sh: pulseaudio failed to start (see $pulse_dir/pulse.err)" >&2
pulse_pid=""
for _ in $(seq 1 100); do
  if [ -S "$pulse_socket" ] && [ -p "$pulse_fifo" ] && [ -f "$pulse_dir/runtime/pulse/pid" ]; then
    pulse_pid="$(cat "$pulse_dir/runtime/pulse/pid")"
    break
  fi
  sleep 0.1
done
if [ -n "$pulse_pid" ]; then
  cleanup_cmds+=("kill $pulse_pid")
  export PULSE_SERVER="unix:$pulse_socket"
  export VOXQUILL_TEST_PULSE_SERVER="unix:$pulse_socket"
  export VOXQUILL_TEST_PULSE_FIFO="$pulse_fifo"
  export VOXQUILL_TEST_PULSE_PIPE_SOURCE="pipesrc"
  export VOXQUILL_TEST_PULSE_PIPE_NAME="VoxQuillPipe"
  export VOXQUILL_TEST_PULSE_SINE_SOURCE="sine"
  export VOXQUILL_TEST_PULSE_SINE_NAME="VoxQuillSine"
  export VOXQUILL_TEST_PULSE_MONITOR_NAME="Monitor of VoxQuillNull"
  export VOXQUILL_TEST_PULSE_PID="$pulse_pid"
else
  echo "30-pulse.sh: no PulseAudio daemon; the capture tests will fail" >&2
fi
