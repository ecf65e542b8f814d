#!/usr/bin/env bash
# run.sh [RESAMPLE_44K] — times our 48-to-44.1 kHz resampler and SoX's very-high-quality rate
# effect on the same five minutes of 16-bit stereo 48 kHz audio, both writing to /dev/null.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../../build/bench/resample_44k/resample_44k}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi \
  -i 'aevalsrc=0.4*sin(2*PI*1000*t)+0.1*(random(0)-0.5)|0.4*sin(2*PI*(100+50*t)*t):s=48000:d=300' \
  -f s16le -c:a pcm_s16le "$work/in.s16"

now() { date +%s.%N; }
t0=$(now)
sox -D -t raw -r 48000 -e signed -b 16 -c 2 "$work/in.s16" -t raw /dev/null rate -v 44100
t1=$(now)
ref=$(echo "($t1 - $t0) * 60 / 300" | bc -l)
printf 'reference sox rate -v 44100 (process): seconds_per_minute=%.6f\n' "$ref"
"$prog" "$work/in.s16" --pcm /dev/null
