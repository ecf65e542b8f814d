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
# The figures wandered from run to run (ours against FFmpeg 0.41x to 0.97x in five pairs) because
# the machine's virtual processors do not run alike: the same decode takes up to 40 % longer on
# some of them (in processor time too, so it is not the system sharing one out), and which ones
# changes with the neighbours' load. So each pair of runs is pinned to one processor, the pairs
# taking the processors in turn, and within a pair the tools alternate BEST times and each keeps
# its fastest, since interference only ever adds time. The pairs' medians are printed with the
# spread of the pairs' ratios.
# Env: AC3_DECODE (the program), REPEAT (pairs, median taken), PASSES (decodes of the file per
# run, 8 unless set), BEST (runs of each tool within a pair, fastest kept, 3 unless set).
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
best=${BEST:-3}
minutes=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" | awk -v p="$passes" '{print $1 * p / 60}')
per_min() { awk -v s="$1" -v m="$minutes" 'BEGIN { printf "%.4f", s / m }'; }

# a52dec reads the file as often as the others decode it
if command -v a52dec > /dev/null; then
  for _ in $(seq "$passes"); do cat "$file"; done > "$work/passes.ac3"
fi
declare -a own_o own_f own_x wall_o wall_f wall_x wall_a rss_o rss_f rss_x rss_a
for run in $(seq 0 $((repeat - 1))); do
  on=(taskset -c "$(pair_cpu "$run")")
  declare -a po=() pf=() px=() qo=() qf=() qx=() qa=()
  for _ in $(seq "$best"); do
    timed "$work/o" "${on[@]}" "$bin" "$file" --passes "$passes"
    po+=("$(sed -n 's/^decode_seconds=\([0-9.]*\).*/\1/p' "$work/o.log")"); qo+=("$(cat "$work/o.wall")")
    timed "$work/f" "${on[@]}" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -stream_loop $((passes - 1)) \
      -i "$file" -f null -
    pf+=("$(rtime_of "$work/f.log")"); qf+=("$(cat "$work/f.wall")")
    timed "$work/x" "${on[@]}" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -c:a ac3_fixed \
      -stream_loop $((passes - 1)) -i "$file" -f null -
    px+=("$(rtime_of "$work/x.log")"); qx+=("$(cat "$work/x.wall")")
    if command -v a52dec > /dev/null; then
      timed "$work/a" "${on[@]}" a52dec -o null "$work/passes.ac3"
      qa+=("$(cat "$work/a.wall")")
    fi
  done
  own_o+=("$(min_of "${po[@]}")"); wall_o+=("$(min_of "${qo[@]}")"); rss_o+=("$(cat "$work/o.rss_kb")")
  own_f+=("$(min_of "${pf[@]}")"); wall_f+=("$(min_of "${qf[@]}")"); rss_f+=("$(cat "$work/f.rss_kb")")
  own_x+=("$(min_of "${px[@]}")"); wall_x+=("$(min_of "${qx[@]}")"); rss_x+=("$(cat "$work/x.rss_kb")")
  if [ "${#qa[@]}" -gt 0 ]; then
    wall_a+=("$(min_of "${qa[@]}")"); rss_a+=("$(cat "$work/a.rss_kb")")
  fi
done

row() {  # row NAME OWN WALL RSS_KB
  printf '%-32s %14s %16s %10.1f\n' "$1" "$2" "$(per_min "$3")" "$(echo "$4 / 1024" | bc -l)"
}
echo "file: $file ($passes passes, $minutes min of audio a run); medians of $repeat pairs, each on one" \
     "processor in turn, fastest of $best alternating runs per tool in a pair; $(load_note)"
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
