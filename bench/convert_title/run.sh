#!/usr/bin/env bash
# run.sh [IFO] [CONVERT_TITLE] — converts a DVD title with every video profile through the
# conversion engine (convert_title) and, in the same run, with the ffmpeg tool given the same
# encoder and container settings (convert_title --ffmpeg-args), both on one thread, five times each
# in turn. Prints per profile both median wall times (whole process) and their ratio, both peak
# resident sizes (GNU time), and both outputs' ffprobe summaries; exits non-zero when the two
# disagree on codecs, size or rate, or on the frame count by more than 1 %. For a profile where the
# engine is not at most 0.95 x FFmpeg's time or FFmpeg's memory, it also prints where the engine's
# time went beside FFmpeg's decoding alone. Default title: the 60 s NTSC title of
# tests/fixtures/bench/ntsc60.sh, made on first use into build/bench-material.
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
runs=5
# "Convert All" ends at the title's last whole second: the ffmpeg tool converts the same span.
info="$root/build/tools/titleinfo/titleinfo"
span=""
if [ -x "$info" ]; then
  seconds=$("$info" "$ifo" 2>/dev/null | grep -m1 '"duration"' | sed 's/.*: *\([0-9]*\).*/\1/')
  [ -n "$seconds" ] && span="-t $seconds"
fi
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
echo "title: $ifo${span:+ (both convert the first ${span#-t } s: the \"Convert All\" clip)}"
status=0
# profile index, rate index of the session (2 for 25, 3 for 30000/1001), name
for spec in "0 2 AVI - Audio-Video Interleaved / DivX Movie" "2 2 MPEG-1 Video Format" \
            "3 2 MPEG-2 Video Format" "4 3 VideoCD Format" "5 3 Super VideoCD Format"; do
  read -r index rate name <<<"$spec"
  args=$("$prog" "$ifo" --profile "$index" --ffmpeg-args)
  ext=$(echo "$args" | sed 's/.*-f \([a-z]*\).*/\1/')
  ff_out="$work/ff.$ext"
  ct_out="$work/ct.$ext"
  : >"$work/ff.t"; : >"$work/ct.t"; : >"$work/ff.m"; : >"$work/ct.m"
  for i in $(seq $runs); do
    t0=$(now)
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/mem" ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 \
      -filter_threads 1 -i "$vob" -threads 1 $span $args "$ff_out"
    t1=$(now)
    echo "$t1 - $t0" | bc -l >>"$work/ff.t"; cat "$work/mem" >>"$work/ff.m"
    t0=$(now)
    /usr/bin/time -f %M -o "$work/mem" "$prog" "$ifo" --profile "$index" --rate "$rate" --out "$ct_out" \
      >"$work/ct.out" 2>"$work/ct.err"
    t1=$(now)
    echo "$t1 - $t0" | bc -l >>"$work/ct.t"; cat "$work/mem" >>"$work/ct.m"
  done
  ff_t=$(median <"$work/ff.t"); ct_t=$(median <"$work/ct.t")
  ff_m=$(median <"$work/ff.m"); ct_m=$(median <"$work/ct.m")
  ratio=$(echo "$ct_t / $ff_t" | bc -l)
  echo "== $name (profile $index, --rate $rate)"
  printf '   wall median: convert_title %.3f s, ffmpeg %.3f s, ratio %.3f\n' "$ct_t" "$ff_t" "$ratio"
  printf '   peak RSS median: convert_title %s KiB, ffmpeg %s KiB\n' "$ct_m" "$ff_m"
  echo "   convert_title: $(tail -n1 "$work/ct.out")  $(grep '^decode=' "$work/ct.err")"
  ct_s=$(summary "$ct_out"); ff_s=$(summary "$ff_out")
  echo "   convert_title output: $ct_s"
  echo "   ffmpeg output:        $ff_s"
  # Codecs, size and rate must agree; frame counts within 1 %.
  ct_v=$(echo "$ct_s" | sed 's/.*video=\([^ ]*\).*/\1/'); ff_v=$(echo "$ff_s" | sed 's/.*video=\([^ ]*\).*/\1/')
  ct_a=$(echo "$ct_s" | sed 's/.*audio=\([^ ]*\).*/\1/'); ff_a=$(echo "$ff_s" | sed 's/.*audio=\([^ ]*\).*/\1/')
  ct_n=${ct_v##*,}; ff_n=${ff_v##*,}
  if [ "${ct_v%,*}" != "${ff_v%,*}" ] || [ "$ct_a" != "$ff_a" ] ||
     [ "$(echo "d = $ct_n - $ff_n; if (d < 0) d = -d; d * 100 > $ff_n" | bc -l)" = 1 ]; then
    echo "   DISAGREE: codecs, size, rate or frame count differ"
    status=1
  fi
  if [ "$(echo "$ratio > 0.95 || $ct_m > $ff_m" | bc -l)" = 1 ]; then
    t0=$(now)
    ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$vob" -f null - 2>/dev/null
    t1=$(now)
    printf '   above the target: convert_title %s; ffmpeg decoding alone %.3f s\n' \
      "$(grep '^decode=' "$work/ct.err")" "$(echo "$t1 - $t0" | bc -l)"
  fi
done
exit $status
