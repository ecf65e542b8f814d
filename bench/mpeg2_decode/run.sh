#!/usr/bin/env bash
# run.sh [FILE] — decoding speed of our MPEG-2 video decoder beside FFmpeg's and libmpeg2's, all on
# one thread, on the same file in the same run.
#
# Without FILE it makes (once, cached) a 30 s 720x480 29.97 fps MPEG-2 stream at about 6 Mbit/s
# of testsrc2 with temporal noise, two B pictures per reference, GOPs of 15.
# Like is set beside like: our decoding loop's own clock beside FFmpeg's -benchmark rtime (both
# leave out start-up and reading), and whole process beside whole process; peak memory of each.
# The machine's virtual processors do not run alike (the same work takes up to 40 % longer on some,
# changing with the neighbours' load), so each pair of runs (one of each tool, the one to go first
# taking turns) is pinned to one processor, the pairs taking the processors in turn. The headline
# is the median over the pairs; the spread of the pairs' own-clock ratios is printed beside it.
# Env: BUILD (build tree, default ../../build), REPEAT (pairs, median taken).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=${BUILD:-$here/../../build}
bin="$build/bench/mpeg2_decode/mpeg2_decode"
[ -x "$bin" ] || { echo "build mpeg2_decode first (cmake --build $build --target mpeg2_decode)"; exit 1; }

file=${1:-}
if [ -z "$file" ]; then
    cache="${TMPDIR:-/tmp}/quondrel-bench"
    mkdir -p "$cache"
    file="$cache/dvd_720x480_30s_6M.m2v"
    if [ ! -s "$file" ]; then
        echo "making $file ..."
        ffmpeg -nostdin -hide_banner -loglevel error -y \
            -f lavfi -i "testsrc2=s=720x480:r=30000/1001,scroll=h=0.0031:v=0.0017,noise=alls=6:allf=t" \
            -t 30 -c:v mpeg2video -pix_fmt yuv420p -b:v 6M -maxrate 9M -bufsize 1835k \
            -g 15 -bf 2 -flags +ilme+ildct -top 1 -f mpeg2video "$file.tmp"
        mv "$file.tmp" "$file"
    fi
fi
[ -s "$file" ] || { echo "no such file: $file"; exit 1; }
pictures=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
           -of csv=p=0 "$file" | head -n1 | tr -d ',')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -a own_ours own_ff wall_ours wall_ff wall_m2 rss_ours rss_ff rss_m2 pair_ratio
run_ours() {
    timed "$work/o" "${on[@]}" "$bin" "$file"
    own_ours+=("$(sed -n 's/^decode_seconds=//p' "$work/o.log")")
    wall_ours+=("$(cat "$work/o.wall")"); rss_ours+=("$(cat "$work/o.rss_kb")")
    ours_frames=$(sed -n 's/^frames=\([0-9]*\).*/\1/p' "$work/o.log")
}
run_ff() {
    timed "$work/f" "${on[@]}" ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i "$file" -an -f null -
    own_ff+=("$(rtime_of "$work/f.log")")
    wall_ff+=("$(cat "$work/f.wall")"); rss_ff+=("$(cat "$work/f.rss_kb")")
}
for run in $(seq 0 $((repeat - 1))); do
    on=(taskset -c "$(pair_cpu "$run")")
    if [ $((run % 2)) -eq 0 ]; then run_ours; run_ff; else run_ff; run_ours; fi
    pair_ratio+=("$(ratio "${own_ff[$run]}" "${own_ours[$run]}")")

    if command -v mpeg2dec > /dev/null; then
        timed "$work/m" "${on[@]}" mpeg2dec -o null "$file"
        wall_m2+=("$(cat "$work/m.wall")"); rss_m2+=("$(cat "$work/m.rss_kb")")
    fi
done

o=$(median "${own_ours[@]}"); f=$(median "${own_ff[@]}")
wo=$(median "${wall_ours[@]}"); wf=$(median "${wall_ff[@]}")
echo "file: $file ($pictures pictures by ffprobe -count_frames; ours handed out $ours_frames)"
echo "medians of $repeat pairs of runs, each pair on one processor in turn; $(load_note)"
printf '%-34s %12s %14s %12s\n' "" "own clock s" "whole proc s" "peak MiB"
printf '%-34s %12.3f %14.3f %12.1f\n' "quondrel mpeg2_decode (loop)" "$o" "$wo" \
       "$(echo "$(median "${rss_ours[@]}") / 1024" | bc -l)"
printf '%-34s %12.3f %14.3f %12.1f\n' "ffmpeg -threads 1 (-benchmark rtime)" "$f" "$wf" \
       "$(echo "$(median "${rss_ff[@]}") / 1024" | bc -l)"
if [ "${#wall_m2[@]}" -gt 0 ]; then
    printf '%-34s %12s %14.3f %12.1f\n' "mpeg2dec -o null" "-" "$(median "${wall_m2[@]}")" \
           "$(echo "$(median "${rss_m2[@]}") / 1024" | bc -l)"
fi
echo "ours against ffmpeg (speed, higher is faster): own clocks $(ratio "$f" "$o")x," \
     "whole processes $(ratio "$wf" "$wo")x"
echo "own clocks pair by pair (min/median/max of $repeat pairs): $(min_of "${pair_ratio[@]}")/$(printf "%.2f" "$(median "${pair_ratio[@]}")")/$(printf '%s\n' "${pair_ratio[@]}" | sort -g | tail -n1)x"
