#!/usr/bin/env bash
# run.sh [IFO] [TITLE_DECODE] — decodes every title of a title set through the decoding session
# (pictures, odd rows interpolated, and 44.1 kHz sound; --rate 3 so that 29.97 Hz material hands
# out every picture once) and, in the same run, `ffmpeg -threads 1 -i VOB -f null -` on the title
# set's first VOB (video and every audio track decoded). Default: the generated NTSC disc, whose
# VOB holds title 1 (10 s, 300 pictures) and title 2 (4 s, 120 pictures).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ifo=${1:-$here/../../build/fixtures/ntsc/VIDEO_TS/VTS_01_0.IFO}
prog=${2:-$here/../../build/bench/title_decode/title_decode}
vob=${ifo%_0.IFO}_1.VOB
now() { date +%s.%N; }
pictures=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
  -of default=nw=1:nk=1 "$vob")
t0=$(now)
ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$vob" -f null -
t1=$(now)
printf 'reference ffmpeg -threads 1 -i VOB -f null - : pictures=%s seconds=%.3f fps=%.1f\n' \
  "$pictures" "$(echo "$t1 - $t0" | bc -l)" "$(echo "$pictures / ($t1 - $t0)" | bc -l)"
total=0
t0=$(now)
for title in 0 1 2 3 4 5 6 7 8 9; do
  out=$("$prog" "$ifo" --title "$title" --rate 3 2>/dev/null) || break
  echo "title $title: $out"
  total=$((total + $(echo "$out" | sed -n 's/.*frames=\([0-9]*\).*/\1/p')))
done
t1=$(now)
printf 'title_decode, every title (processes included): frames=%s seconds=%.3f fps=%.1f\n' \
  "$total" "$(echo "$t1 - $t0" | bc -l)" "$(echo "$total / ($t1 - $t0)" | bc -l)"
