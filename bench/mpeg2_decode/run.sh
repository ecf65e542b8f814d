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

# Two figures per decoder: the whole process by the wall clock (start-up and reading the file
# included, the same for all three), and the decoder's own clock where it reports one (ours: the
# decoding loop; ffmpeg: -benchmark rtime; mpeg2dec: its closing line).
max() { echo "if ($1 > $2) $1 else $2" | bc -l; }
declare -A wall own
for k in ours ffmpeg libmpeg2; do wall[$k]=0; own[$k]=0; done
ours_frames=0
for _ in $(seq "$repeat"); do
    t0=$(now); line=$("$bin" "$file" | tail -n1); t1=$(now)
    ours_frames=$(echo "$line" | sed -n 's/^frames=\([0-9]*\).*/\1/p')
    wall[ours]=$(max "${wall[ours]}" "$(echo "$frames / ($t1 - $t0)" | bc -l)")
    own[ours]=$(max "${own[ours]}" "${line##*fps=}")

    t0=$(now)
    rtime=$(ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i "$file" -an -f null - 2>&1 |
            sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    t1=$(now)
    wall[ffmpeg]=$(max "${wall[ffmpeg]}" "$(echo "$frames / ($t1 - $t0)" | bc -l)")
    [ -n "$rtime" ] && own[ffmpeg]=$(max "${own[ffmpeg]}" "$(echo "$frames / $rtime" | bc -l)")

    t0=$(now); report=$(mpeg2dec -o null "$file" 2>&1 | tr '\r' '\n' | grep 'decoded in' | tail -n1); t1=$(now)
    wall[libmpeg2]=$(max "${wall[libmpeg2]}" "$(echo "$frames / ($t1 - $t0)" | bc -l)")
    fps=$(echo "$report" | sed -n 's/.*(\([0-9.]*\) fps).*/\1/p')
    [ -n "$fps" ] && own[libmpeg2]=$(max "${own[libmpeg2]}" "$fps")
done

echo "file: $file ($frames pictures; ours handed out $ours_frames, best of $repeat runs)"
printf '%-26s %10s %10s\n' decoder "wall fps" "own fps"
printf '%-26s %10.1f %10.1f\n' "quondrel mpeg2_decode" "${wall[ours]}" "${own[ours]}" \
       "ffmpeg -threads 1" "${wall[ffmpeg]}" "${own[ffmpeg]}" \
       "mpeg2dec -o null" "${wall[libmpeg2]}" "${own[libmpeg2]}"
printf 'wall clock: ours/ffmpeg=%.2f ours/mpeg2dec=%.2f\n' \
       "$(echo "${wall[ours]} / ${wall[ffmpeg]}" | bc -l)" \
       "$(echo "${wall[ours]} / ${wall[libmpeg2]}" | bc -l)"
