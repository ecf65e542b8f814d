#!/usr/bin/env bash
# run.sh [FILE.ac3] — times our AC-3 decoder beside FFmpeg's float and fixed-point decoders and
# a52dec on the same file, in the same run. Without a file it makes 60 s of 5.1 at 448 kbit/s.
# Our figure is the decode alone (per minute of audio); the others are whole-process wall
# times, start-up included, so they are reported per minute of audio the same way.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${AC3_DECODE:-}
if [ -z "$bin" ]; then
  for b in "$here/../../build/bench/ac3_decode/ac3_decode" "$PWD/bench/ac3_decode/ac3_decode"; do
    [ -x "$b" ] && bin=$b && break
  done
fi
[ -n "$bin" ] || { echo "ac3_decode not built (set AC3_DECODE)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=${1:-}
if [ -z "$file" ]; then
  file="$work/bench_5_1_448.ac3"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "aevalsrc=0.2*sin(2*PI*300*t)|0.2*sin(2*PI*500*t)|0.2*sin(2*PI*700*t)|0.2*sin(2*PI*60*t)|0.1*(random(0)-0.5)|0.2*sin(2*PI*1300*t)*sin(2*PI*3*t):s=48000:d=60:c=5.1" \
    -c:a ac3 -b:a 448k "$file"
fi
minutes=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk '{print $1 / 60}')

best() {  # best of three wall times of a command, in seconds
  local b=999 t TIMEFORMAT=%R
  for _ in 1 2 3; do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    b=$(awk -v a="$b" -v c="$t" 'BEGIN { print (c < a) ? c : a }')
  done
  echo "$b"
}
per_min() { awk -v s="$1" -v m="$minutes" 'BEGIN { printf "%.4f", s / m }'; }

ff_float=$(best ffmpeg -nostdin -v error -i "$file" -f null -)
ff_fixed=$(best ffmpeg -nostdin -v error -c:a ac3_fixed -i "$file" -f null -)
a52=$(best a52dec -o null "$file")
ours_wall=$(best "$bin" "$file")
ours_line=$("$bin" "$file" | tail -1)
printf '%-28s %s\n' "file" "$file"
printf '%-28s %s s/min (wall)\n' "ffmpeg ac3 (float)" "$(per_min "$ff_float")"
printf '%-28s %s s/min (wall)\n' "ffmpeg ac3_fixed" "$(per_min "$ff_fixed")"
printf '%-28s %s s/min (wall)\n' "a52dec -o null" "$(per_min "$a52")"
printf '%-28s %s s/min (wall)\n' "ac3_decode" "$(per_min "$ours_wall")"
echo "$ours_line"
