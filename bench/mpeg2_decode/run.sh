#!/usr/bin/env bash
# run.sh [FILE] — decoding speed of our MPEG-2 video decoder beside FFmpeg and libmpeg2, all
# single-threaded, on the same file in the same run.
#
# Without FILE it makes (once, cached) a 30 s 720x480 29.97 fps MPEG-2 stream at about 6 Mbit/s
# with two B-pictures per reference, as a DVD title has. Each decoder runs REPEAT times (default 3)
# and its best time counts, since other work on the machine only ever slows a run down.
# Env: BUILD (build tree, default ../../build), REPEAT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../../build}
bin="$build/bench/mpeg2_decode/mpeg2_decode"
repeat=${REPEAT:-3}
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

now() { date +%s.%N; }
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
         -of csv=p=0 "$file" | head -n1 | tr -d ',')

best_ours=0 best_ffmpeg=0 best_libmpeg2=0
ours_frames=0
faster() { echo "$1 > $2" | bc -l | grep -q 1; }
for _ in $(seq "$repeat"); do
    line=$("$bin" "$file" | tail -n1)
    fps=${line##*fps=}
    ours_frames=$(echo "$line" | sed -n 's/^frames=\([0-9]*\).*/\1/p')
    faster "$fps" "$best_ours" && best_ours=$fps

    t0=$(now); ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i "$file" -an -f null -; t1=$(now)
    fps=$(echo "$frames / ($t1 - $t0)" | bc -l)
    faster "$fps" "$best_ffmpeg" && best_ffmpeg=$fps

    t0=$(now); mpeg2dec -o null "$file" >/dev/null 2>&1; t1=$(now)
    fps=$(echo "$frames / ($t1 - $t0)" | bc -l)
    faster "$fps" "$best_libmpeg2" && best_libmpeg2=$fps
done

echo "file: $file ($frames pictures; ours handed out $ours_frames)"
printf '%-28s %10s\n' decoder fps
printf '%-28s %10.1f\n' "quondrel mpeg2_decode" "$best_ours" \
       "ffmpeg -threads 1" "$best_ffmpeg" "mpeg2dec -o null" "$best_libmpeg2"
printf 'ours/ffmpeg=%.2f ours/mpeg2dec=%.2f\n' \
       "$(echo "$best_ours / $best_ffmpeg" | bc -l)" "$(echo "$best_ours / $best_libmpeg2" | bc -l)"
