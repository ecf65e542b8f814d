#!/usr/bin/env bash
# run_fuzzer.sh FUZZER CORPUS_DIR SECONDS [SEED_GLOB]
# Seeds the corpus from the generated material (the first 64 KiB of each matching file,
# relative to $QUONDREL_FIXTURES), then fuzzes for a bounded time. Any crash fails the test.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3 seeds=${4:-}
mkdir -p "$corpus"
if [ -n "$seeds" ] && [ -n "${QUONDREL_FIXTURES:-}" ]; then
  shopt -s nullglob nocaseglob
  n=0
  # Split the list without letting the shell expand the globs here, relative to the working folder
  # (nullglob would drop every pattern that matches nothing there).
  set -f
  read -ra patterns <<< "$seeds"
  set +f
  for pattern in "${patterns[@]}"; do
    for f in "$QUONDREL_FIXTURES"/$pattern; do
      [ -f "$f" ] || continue
      head -c 65536 "$f" > "$corpus/seed_$n"; n=$((n + 1))
    done
  done
fi
artifacts="$corpus/../$(basename "$corpus")-crashes"
mkdir -p "$artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$artifacts/" "$corpus"
