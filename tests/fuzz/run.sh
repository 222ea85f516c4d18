#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang 16 and runs each one: first over its committed
# regression inputs and its generated seeds, then fuzzing for a bounded time.
#   tests/fuzz/run.sh                 CI: SECONDS_EACH (default 15) seconds of fuzzing per harness
#   tests/fuzz/run.sh --long SECONDS  a long run; the corpus grown then is kept in the build folder
# Without clang 16 and its fuzzer runtime it says so and succeeds: the main build does not need them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VOXQUILL_FUZZ_BUILD_DIR:-${VOXQUILL_BUILD_DIR:-$root/build}/fuzz}"
seconds="${SECONDS_EACH:-15}"
keep_corpus=0
if [ "${1:-}" = "--long" ]; then
  seconds="${2:?--long needs a number of seconds}"
  keep_corpus=1
fi

if ! command -v clang++-16 >/dev/null || ! ls /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: clang 16 with libclang-rt-16-dev is not installed; harnesses not built"
  exit 0
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" >/dev/null
harnesses=(wav_fuzz parse_command_fuzz page_call_fuzz parakeet_vocabulary_fuzz moonshine_tokenizer_fuzz
  whisper_model_check_fuzz)
cmake --build "$build" -j "${VOXQUILL_JOBS:-$(nproc)}" --target "${harnesses[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
/usr/bin/python3 "$here/make_seeds.py" "$seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for harness in "${harnesses[@]}"; do
  fixed=("$seeds/$harness")
  [ -d "$here/regressions/$harness" ] && fixed+=("$here/regressions/$harness")
  log="$build/$harness.log"
  artifacts="$build/artifacts/$harness/"
  mkdir -p "$artifacts"
  # Every committed and seed input once; a failure here is a regression.
  if ! "$build/$harness" -runs=0 -artifact_prefix="$artifacts" "${fixed[@]}" >"$log" 2>&1; then
    echo "fuzz: $harness FAILED on its regression or seed inputs"; tail -n 40 "$log"; status=1; continue
  fi
  corpus="$build/corpus/$harness"
  [ "$keep_corpus" = 1 ] || rm -rf "$corpus"
  mkdir -p "$corpus"
  if "$build/$harness" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "${fixed[@]}" >"$log" 2>&1; then
    echo "fuzz: $harness ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s)"
  else
    echo "fuzz: $harness FAILED; the input is in $artifacts"; tail -n 40 "$log"; status=1
  fi
done
exit "$status"
