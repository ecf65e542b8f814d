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
# Env: REPEAT (runs per tool, median taken).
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
declare -a own_o own_f wall_o wall_f rss_o rss_f
for _ in $(seq "$repeat"); do
  timed "$work/o" "$prog" "$ifo" --title 0 --rate 3
  own_o+=("$(sed -n 's/^decode_seconds=//p' "$work/o.log")")
  wall_o+=("$(cat "$work/o.wall")"); rss_o+=("$(cat "$work/o.rss_kb")")
  handed=$(sed -n 's/^pictures=//p' "$work/o.log")
  frames=$(sed -n 's/^frames=\([0-9]*\).*/\1/p' "$work/o.log")
  timed "$work/f" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i "$vob" -ac 2 -ar 44100 -f null -
  own_f+=("$(rtime_of "$work/f.log")"); wall_f+=("$(cat "$work/f.wall")"); rss_f+=("$(cat "$work/f.rss_kb")")
done

echo "title: $ifo title 1; $pictures pictures by ffprobe -count_frames, ours handed out $handed" \
     "pictures in $frames output frames"
echo "medians of $repeat alternating runs; $(load_note)"
printf '%-44s %14s %12s %10s\n' "" "whole proc s" "own clock s" "peak MiB"
printf '%-44s %14.3f %12.3f %10.1f\n' "quondrel title_decode --rate 3" "$(median "${wall_o[@]}")" \
       "$(median "${own_o[@]}")" "$(echo "$(median "${rss_o[@]}") / 1024" | bc -l)"
printf '%-44s %14.3f %12.3f %10.1f\n' "ffmpeg -threads 1 -ac 2 -ar 44100 -f null" "$(median "${wall_f[@]}")" \
       "$(median "${own_f[@]}")" "$(echo "$(median "${rss_f[@]}") / 1024" | bc -l)"
echo "ours against ffmpeg (speed, higher is faster): whole processes" \
     "$(ratio "$(median "${wall_f[@]}")" "$(median "${wall_o[@]}")")x," \
     "own clocks $(ratio "$(median "${own_f[@]}")" "$(median "${own_o[@]}")")x"
