#!/usr/bin/env bash
# run.sh [IFO] [TITLE_DECODE] — decodes a title through the decoding session (pictures and 44.1 kHz
# sound, every output frame taken) and, in the same run, `ffmpeg -threads 1 -i VOB -f null -` on
# the title set's first VOB (video and audio decoded). Default: the generated NTSC disc's title 1
# (10 s, 720x480, AC-3), which shares its VOB with the 4 s title 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ifo=${1:-$here/../../build/fixtures/ntsc/VIDEO_TS/VTS_01_0.IFO}
prog=${2:-$here/../../build/bench/title_decode/title_decode}
vob=${ifo%_0.IFO}_1.VOB
now() { date +%s.%N; }
t0=$(now)
ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i "$vob" -f null - 
t1=$(now)
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$vob")
printf 'reference ffmpeg -threads 1 (whole VOB, %s pictures): seconds=%.3f fps=%.1f\n' \
  "$frames" "$(echo "$t1 - $t0" | bc -l)" "$(echo "$frames / ($t1 - $t0)" | bc -l)"
t0=$(now)
"$prog" "$ifo" --title 0
t1=$(now)
printf 'title_decode process: seconds=%.3f\n' "$(echo "$t1 - $t0" | bc -l)"
