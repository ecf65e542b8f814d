#!/usr/bin/env bash
# run.sh [IFO] [TITLE_DECODE] — one title through the decoding session (pictures with their odd
# rows interpolated, 44.1 kHz stereo sound; --rate 3 so that 29.97 Hz pictures are each handed out
# once) beside `ffmpeg -threads 1 -i VOB -ac 2 -ar 44100 -f null -` on the title set's first VOB,
# in the same run.
#
# Default material: the 60 s NTSC title alone in its title set (MPEG-2 6 Mbit/s with temporal
# noise, AC-3 2.0 448 kbit/s), made once on request by tests/fixtures/bench/ntsc60.sh into
# ${TMPDIR:-/tmp}/quondrel-bench/.
# Like is set beside like: whole process beside whole process (the figure that counts), and our
# open-to-close clock beside FFmpeg's -benchmark rtime; peak memory of each.
# The machine's virtual processors do not run alike (the same work takes up to 40 % longer on some,
# changing with the neighbours' load), so each pair of runs is pinned to one processor, the pairs
# taking the processors in turn, and within a pair the tools alternate BEST times and each keeps
# its fastest (interference only adds time); the spread of the pairs' ratios is printed.
# Env: REPEAT (pairs, median taken), BEST (runs of each tool within a pair, 3 unless set).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
ifo=${1:-}
if [ -z "$ifo" ]; then
  cache="${TMPDIR:-/tmp}/quondrel-bench"
  ifo="$cache/ntsc60/VIDEO_TS/VTS_01_0.IFO"
  if [ ! -s "$ifo" ]; then
    echo "making the 60 s NTSC title in $cache ..."
    bash "$here/../../tests/fixtures/bench/ntsc60.sh" "$cache" > /dev/null
  fi
fi
prog=${2:-$here/../../build/bench/title_decode/title_decode}
[ -x "$prog" ] || { echo "build title_decode first"; exit 1; }
vob=${ifo%_0.IFO}_1.VOB
pictures=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
  -of csv=p=0 "$vob" | tr -d ',')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
best=${BEST:-3}
declare -a own_o own_f wall_o wall_f rss_o rss_f
for run in $(seq 0 $((repeat - 1))); do
  on=(taskset -c "$(pair_cpu "$run")")
  declare -a po=() pf=() qo=() qf=()
  for _ in $(seq "$best"); do
    timed "$work/o" "${on[@]}" "$prog" "$ifo" --title 0 --rate 3
    po+=("$(sed -n 's/^decode_seconds=//p' "$work/o.log")"); qo+=("$(cat "$work/o.wall")")
    timed "$work/f" "${on[@]}" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i "$vob" -ac 2 -ar 44100 -f null -
    pf+=("$(rtime_of "$work/f.log")"); qf+=("$(cat "$work/f.wall")")
  done
  own_o+=("$(min_of "${po[@]}")"); wall_o+=("$(min_of "${qo[@]}")"); rss_o+=("$(cat "$work/o.rss_kb")")
  own_f+=("$(min_of "${pf[@]}")"); wall_f+=("$(min_of "${qf[@]}")"); rss_f+=("$(cat "$work/f.rss_kb")")
  handed=$(sed -n 's/^pictures=//p' "$work/o.log")
  frames=$(sed -n 's/^frames=\([0-9]*\).*/\1/p' "$work/o.log")
done

echo "title: $ifo title 1; $pictures pictures by ffprobe -count_frames, ours handed out $handed" \
     "pictures in $frames output frames"
echo "medians of $repeat pairs, each on one processor in turn, fastest of $best alternating runs per" \
     "tool in a pair; $(load_note)"
printf '%-44s %14s %12s %10s\n' "" "whole proc s" "own clock s" "peak MiB"
printf '%-44s %14.3f %12.3f %10.1f\n' "quondrel title_decode --rate 3" "$(median "${wall_o[@]}")" \
       "$(median "${own_o[@]}")" "$(echo "$(median "${rss_o[@]}") / 1024" | bc -l)"
printf '%-44s %14.3f %12.3f %10.1f\n' "ffmpeg -threads 1 -ac 2 -ar 44100 -f null" "$(median "${wall_f[@]}")" \
       "$(median "${own_f[@]}")" "$(echo "$(median "${rss_f[@]}") / 1024" | bc -l)"
echo "ours against ffmpeg (speed, higher is faster): whole processes" \
     "$(ratio "$(median "${wall_f[@]}")" "$(median "${wall_o[@]}")")x," \
     "own clocks $(ratio "$(median "${own_f[@]}")" "$(median "${own_o[@]}")")x"
declare -a ratios
for i in "${!wall_o[@]}"; do ratios+=("$(ratio "${wall_f[$i]}" "${wall_o[$i]}")"); done
echo "whole processes pair by pair (min/median/max of $repeat pairs): $(min_of "${ratios[@]}")/$(median "${ratios[@]}")/$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n1)x"
