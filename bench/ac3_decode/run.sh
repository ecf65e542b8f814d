#!/usr/bin/env bash
# run.sh [FILE.ac3] — our AC-3 decoder beside FFmpeg's (float, and ac3_fixed) and a52dec on the same
# file, in the same run. Without a file it makes 60 s of 5.1 at 448 kbit/s.
#
# Like is set beside like: our decode loop's own clock beside FFmpeg's -benchmark rtime (FFmpeg
# decodes the six channels to null, we downmix to 16-bit stereo), whole process beside whole
# process (a52dec has no clock of its own), and peak memory of each.
# Each run decodes the file PASSES times in a row (ours with --passes, FFmpeg's with
# -stream_loop), so that a run lasts long enough to be timed steadily on a busy machine; every
# figure is given per minute of audio.
# Env: AC3_DECODE (the program), REPEAT (runs per tool, median taken), PASSES (decodes of the
# file per run, 8 unless set).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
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
passes=${PASSES:-8}
minutes=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk -v p="$passes" '{print $1 * p / 60}')
per_min() { awk -v s="$1" -v m="$minutes" 'BEGIN { printf "%.4f", s / m }'; }

# a52dec reads the file as often as the others decode it
if command -v a52dec > /dev/null; then
  for _ in $(seq "$passes"); do cat "$file"; done > "$work/passes.ac3"
fi
declare -a own_o own_f own_x wall_o wall_f wall_x wall_a rss_o rss_f rss_x rss_a
for _ in $(seq "$repeat"); do
  timed "$work/o" "$bin" "$file" --passes "$passes"
  own_o+=("$(sed -n 's/^decode_seconds=\([0-9.]*\).*/\1/p' "$work/o.log")")
  wall_o+=("$(cat "$work/o.wall")"); rss_o+=("$(cat "$work/o.rss_kb")")
  timed "$work/f" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -stream_loop $((passes - 1)) -i "$file" -f null -
  own_f+=("$(rtime_of "$work/f.log")"); wall_f+=("$(cat "$work/f.wall")"); rss_f+=("$(cat "$work/f.rss_kb")")
  timed "$work/x" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -c:a ac3_fixed -stream_loop $((passes - 1)) \
    -i "$file" -f null -
  own_x+=("$(rtime_of "$work/x.log")"); wall_x+=("$(cat "$work/x.wall")"); rss_x+=("$(cat "$work/x.rss_kb")")
  if command -v a52dec > /dev/null; then
    timed "$work/a" a52dec -o null "$work/passes.ac3"
    wall_a+=("$(cat "$work/a.wall")"); rss_a+=("$(cat "$work/a.rss_kb")")
  fi
done

row() {  # row NAME OWN WALL RSS_KB
  printf '%-32s %14s %16s %10.1f\n' "$1" "$2" "$(per_min "$3")" "$(echo "$4 / 1024" | bc -l)"
}
echo "file: $file ($passes passes, $minutes min of audio a run); medians of $repeat alternating runs; $(load_note)"
printf '%-32s %14s %16s %10s\n' "" "own s/min" "whole proc s/min" "peak MiB"
row "quondrel ac3_decode (loop)" "$(per_min "$(median "${own_o[@]}")")" "$(median "${wall_o[@]}")" "$(median "${rss_o[@]}")"
row "ffmpeg ac3 (-benchmark rtime)" "$(per_min "$(median "${own_f[@]}")")" "$(median "${wall_f[@]}")" "$(median "${rss_f[@]}")"
row "ffmpeg ac3_fixed (rtime)" "$(per_min "$(median "${own_x[@]}")")" "$(median "${wall_x[@]}")" "$(median "${rss_x[@]}")"
if [ "${#wall_a[@]}" -gt 0 ]; then
  row "a52dec -o null" "-" "$(median "${wall_a[@]}")" "$(median "${rss_a[@]}")"
fi
echo "ours against ffmpeg's float decoder (time, lower is faster): own clocks" \
     "$(ratio "$(median "${own_o[@]}")" "$(median "${own_f[@]}")")x," \
     "whole processes $(ratio "$(median "${wall_o[@]}")" "$(median "${wall_f[@]}")")x"
# each pair of alternating runs gives a ratio of its own: how far they spread
declare -a pair
for i in "${!own_o[@]}"; do pair+=("$(ratio "${own_o[$i]}" "${own_f[$i]}")"); done
echo "own clocks run by run (min/median/max of $repeat pairs): $(printf '%s\n' "${pair[@]}" | sort -g | head -n1)/$(median "${pair[@]}")/$(printf '%s\n' "${pair[@]}" | sort -g | tail -n1)x"
