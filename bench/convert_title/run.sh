#!/usr/bin/env bash
# run.sh [IFO] [CONVERT_TITLE] — converts a DVD title with every profile through the conversion
# engine (convert_title, its stages on threads of their own) and, in the same run, with the ffmpeg
# tool given the same encoder and container settings and the session's audio gain, so that both
# encoders are fed the same sound (convert_title --ffmpeg-args), twice: on one
# thread (-threads 1) and with its default threads. RUNS (default 5) whole-process runs of each, in
# turn. Prints the machine's load before and after, per profile the median wall times and the
# ratios to both ffmpeg runs, the median peak resident sizes and processor seconds (user + system
# of the whole process, GNU time), the engine's busy seconds per stage, and the outputs' ffprobe
# summaries; exits non-zero when they disagree on codecs, size or rate, or on the frame count by
# more than 1 %. Both tools convert the same span: the picture count (or, without pictures, the
# duration) of the engine's "Convert All" output. For a profile where the engine is above 0.5 x the
# one-thread time, at or above ffmpeg with its threads, above either ffmpeg run in memory or above
# ffmpeg with its threads in processor seconds, it also prints FFmpeg's decoding alone. Default
# title: the 60 s NTSC title of tests/fixtures/bench/ntsc60.sh, made on first use into
# build/bench-material.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
material="$root/build/bench-material"
ifo=${1:-$material/ntsc60/VIDEO_TS/VTS_01_0.IFO}
prog=${2:-$root/build/bench/convert_title/convert_title}
if [ ! -f "$ifo" ] && [ $# -lt 1 ]; then
  echo "making the 60 s benchmark title in $material ..." >&2
  bash "$root/tests/fixtures/bench/ntsc60.sh" "$material" >&2
fi
vob=${ifo%_0.IFO}_1.VOB
[ -f "$vob" ] || vob=${ifo%_0.ifo}_1.vob
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# "container codecs WxH rate frames" of an output.
summary() {
  local f=$1 fmt v a
  fmt=$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 "$f")
  v=$(ffprobe -v error -count_packets -select_streams v:0 \
      -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_packets -of csv=p=0 "$f")
  a=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$f")
  # MPEG-2 streams end their CSV line with an empty field; the frame count is the last real one.
  v=${v%,}; a=${a%,}
  echo "container=$fmt video=$v audio=$a"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "title: $ifo (both convert the span of the engine's \"Convert All\" output; $runs runs each)"
status=0
# Whole process: wall seconds into $1.t, peak KiB into $1.m, user + system seconds into $1.c; the
# command follows.
timed() {
  local tag=$1 t0 t1 mem user sys
  shift
  t0=$(now)
  /usr/bin/time -f '%M %U %S' -o "$work/mem" "$@"
  t1=$(now)
  read -r mem user sys <"$work/mem"
  echo "$t1 - $t0" | bc -l >>"$work/$tag.t"; echo "$mem" >>"$work/$tag.m"
  echo "$user + $sys" | bc -l >>"$work/$tag.c"
}
# profile index, name. Each profile converts at its defaults, as a new job would: in the title's
# norm, at the title's own rate; --ffmpeg-args gives ffmpeg the same picture.
for spec in "0 AVI - Audio-Video Interleaved" "1 DivX Movie" "2 MPEG-1 Video Format" \
            "3 MPEG-2 Video Format" "4 VideoCD Format" "5 Super VideoCD Format" \
            "6 MP3 - MPEG Layer-3 Audio"; do
  read -r index name <<<"$spec"
  # PROFILES="0 3" measures only those profile indices.
  if [ -n "${PROFILES:-}" ] && [[ " $PROFILES " != *" $index "* ]]; then continue; fi
  args=$("$prog" "$ifo" --profile "$index" --ffmpeg-args)
  ext=$(echo "$args" | sed 's/.*-f \([a-z0-9]*\).*/\1/')
  ff_out="$work/ff.$ext"
  fd_out="$work/fd.$ext"
  ct_out="$work/ct.$ext"
  # The span: the engine's picture count, or its duration when it writes no pictures.
  "$prog" "$ifo" --profile "$index" --out "$ct_out" >/dev/null 2>&1
  pictures=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
             -of csv=p=0 "$ct_out" | tr -d ,)
  if [ -n "$pictures" ]; then
    span="-frames:v $pictures"
  else
    span="-t $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$ct_out")"
  fi
  for tag in ff fd ct; do : >"$work/$tag.t"; : >"$work/$tag.m"; : >"$work/$tag.c"; done
  for i in $(seq $runs); do
    # shellcheck disable=SC2086
    timed ff ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -filter_threads 1 -i "$vob" \
      -threads 1 $span $args "$ff_out"
    # shellcheck disable=SC2086
    timed fd ffmpeg -hide_banner -loglevel error -nostdin -y -i "$vob" $span $args "$fd_out"
    timed ct "$prog" "$ifo" --profile "$index" --out "$ct_out" >"$work/ct.out" 2>"$work/ct.err"
  done
  ff_t=$(median <"$work/ff.t"); fd_t=$(median <"$work/fd.t"); ct_t=$(median <"$work/ct.t")
  ff_m=$(median <"$work/ff.m"); fd_m=$(median <"$work/fd.m"); ct_m=$(median <"$work/ct.m")
  ff_c=$(median <"$work/ff.c"); fd_c=$(median <"$work/fd.c"); ct_c=$(median <"$work/ct.c")
  ratio=$(echo "$ct_t / $ff_t" | bc -l)
  ratio_d=$(echo "$ct_t / $fd_t" | bc -l)
  echo "== $name (profile $index, ffmpeg $span)"
  printf '   wall median: convert_title %.3f s, ffmpeg -threads 1 %.3f s (ratio %.3f), ffmpeg default threads %.3f s (ratio %.3f)\n' \
    "$ct_t" "$ff_t" "$ratio" "$fd_t" "$ratio_d"
  printf '   peak RSS median: convert_title %s KiB, ffmpeg -threads 1 %s KiB, ffmpeg default threads %s KiB\n' \
    "$ct_m" "$ff_m" "$fd_m"
  printf '   processor seconds median (user + system): convert_title %.2f s, ffmpeg -threads 1 %.2f s, ffmpeg default threads %.2f s\n' \
    "$ct_c" "$ff_c" "$fd_c"
  echo "   convert_title: $(tail -n1 "$work/ct.out")  $(grep '^decode=' "$work/ct.err")"
  ct_s=$(summary "$ct_out"); ff_s=$(summary "$ff_out")
  echo "   convert_title output: $ct_s"
  echo "   ffmpeg output:        $ff_s"
  # Codecs, size and rate must agree; frame counts within 1 %.
  ct_v=$(echo "$ct_s" | sed 's/.*video=\([^ ]*\).*/\1/'); ff_v=$(echo "$ff_s" | sed 's/.*video=\([^ ]*\).*/\1/')
  ct_a=$(echo "$ct_s" | sed 's/.*audio=\([^ ]*\).*/\1/'); ff_a=$(echo "$ff_s" | sed 's/.*audio=\([^ ]*\).*/\1/')
  ct_n=${ct_v##*,}; ff_n=${ff_v##*,}
  if [ "${ct_v%,*}" != "${ff_v%,*}" ] || [ "$ct_a" != "$ff_a" ] ||
     { [ -n "$ct_n" ] && [ "$(echo "d = $ct_n - $ff_n; if (d < 0) d = -d; d * 100 > $ff_n" | bc -l)" = 1 ]; }; then
    echo "   DISAGREE: codecs, size, rate or frame count differ"
    status=1
  fi
  if [ "$(echo "$ratio > 0.5 || $ratio_d >= 1 || $ct_m > $ff_m || $ct_m > $fd_m || $ct_c > $fd_c" | bc -l)" = 1 ]; then
    t0=$(now)
    ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$vob" -f null - 2>/dev/null
    t1=$(now)
    printf '   above the target: convert_title %s; ffmpeg decoding alone %.3f s\n' \
      "$(grep '^decode=' "$work/ct.err")" "$(echo "$t1 - $t0" | bc -l)"
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
