#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and gives each a short, fixed run: first
# every input of its regression folder once, then LODRIX_FUZZ_SECONDS (default 60) of
# fuzzing seeded from ../shared/corpus when it is there.
#   tools/fuzz-ci.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${LODRIX_FUZZ_SECONDS:-60}"
corpus="../shared/corpus"
artifacts="build/fuzz/failures"  # what a failing run found, to be added to fuzz/regressions
tools/install-test-deps.sh  # clang and its sanitizer runtime
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

seeds_for() {
  case "$1" in
    cfb_fuzz|msg_fuzz) echo "$corpus/msg $corpus/broken/msg" ;;
    msg_write_fuzz) echo "$corpus/msg $corpus/tnef $corpus/eml" ;;
    tnef_fuzz) echo "$corpus/tnef $corpus/broken/tnef" ;;
    eml_fuzz|codecs_fuzz) echo "$corpus/eml" ;;
    # RTF texts and HTML bodies: the corpus holds them only inside messages, so the
    # regressions seed them.
    rtf_render_fuzz|html_clean_fuzz) echo "fuzz/regressions/$1" ;;
    *) echo "" ;;
  esac
}

shopt -s nullglob
targets=("$@")
if ((${#targets[@]} == 0)); then
  for bin in build/fuzz/fuzz/*_fuzz; do targets+=("$(basename "$bin")"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for name in "${targets[@]}"; do
  bin="build/fuzz/fuzz/$name"
  regressions="fuzz/regressions/$name"
  echo "-- $name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions" 2>/dev/null)" ]; then
    "$bin" -timeout=10 -rss_limit_mb=2048 "$regressions"/* >/dev/null 2>&1 ||
      { "$bin" -timeout=10 -rss_limit_mb=2048 "$regressions"/*; exit 1; }
    echo "   regressions: $(ls -A "$regressions" | wc -l) inputs pass"
  fi
  work="$(mktemp -d)"
  seed_dirs=()
  for d in $(seeds_for "$name"); do [ -d "$d" ] && seed_dirs+=("$d"); done
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  # The fuzzer's own exit status decides; its log is filtered afterwards. (Filtered through
  # a pipe, a failing run once passed: with pipefail, the "|| true" that keeps a quiet log
  # from failing also reset PIPESTATUS to that of "true".)
  mkdir -p "$artifacts"
  status=0
  "$bin" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "${dict[@]}" "$work" \
    "${seed_dirs[@]}" >"$work.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)|ERROR|SUMMARY|Test unit written" \
    "$work.log" || true
  if [ "$status" -ne 0 ]; then
    cat "$work.log"
    rm -rf "$work" "$work.log"
    echo "$name failed (exit $status); the input that failed is in $artifacts"
    exit 1
  fi
  rm -rf "$work" "$work.log"
done
