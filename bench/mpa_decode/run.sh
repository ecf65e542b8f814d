#!/usr/bin/env bash
# run.sh [MPA_DECODE] — times our MPEG audio decoder and FFmpeg's float decoder on the same
# five minutes of 48 kHz stereo layer II (224 kbit/s), both writing 16-bit PCM to /dev/null.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../../build/bench/mpa_decode/mpa_decode}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi \
  -i 'aevalsrc=0.3*sin(2*PI*440*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*(300+500*t)*t)+0.1*(random(1)-0.5):s=48000:d=30' \
  -c:a mp2 -b:a 224k -f mp2 "$work/30s.mp2"
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/30s.mp2"; done > "$work/5min.mp2"

now() { date +%s.%N; }
t0=$(now)
ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -c:a mp2float -f mp3 -i "$work/5min.mp2" \
  -f s16le -c:a pcm_s16le -y /dev/null
t1=$(now)
ref=$(echo "($t1 - $t0) * 60 / 300" | bc -l)
printf 'reference ffmpeg -c:a mp2float (process, 1 thread): seconds_per_minute=%.6f\n' "$ref"
"$prog" "$work/5min.mp2" --pcm /dev/null
