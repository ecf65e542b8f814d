#!/usr/bin/env bash
# compare_builds.sh OLD NEW [FIXTURES] — two builds of convert_title must write the same files:
# every built-in profile on every title of every title set under FIXTURES (default build/fixtures)
# and on the 60 s benchmark title (made on first use, as run.sh makes it). Per conversion it
# compares the exit status, the boxes shown, the frame count, the output's size and then its bytes.
# For work on the engine whose output must not move by a bit; prints what differs and exits 1 if
# anything does.
# Env: JOBS (conversions side by side, default 4), TITLEINFO (default: beside NEW's build tree),
# BENCH=0 leaves the benchmark title out.
set -euo pipefail
old=${1:?usage: compare_builds.sh OLD NEW [FIXTURES]}; new=${2:?usage: compare_builds.sh OLD NEW [FIXTURES]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fixtures=${3:-$root/build/fixtures}
for b in "$old" "$new"; do [ -x "$b" ] || { echo "not an executable: $b"; exit 1; }; done
# Each conversion runs in a folder of its own: the programs are named by absolute paths.
old=$(realpath "$old"); new=$(realpath "$new"); fixtures=$(realpath "$fixtures")
titleinfo=${TITLEINFO:-$(cd "$(dirname "$new")/../.." && pwd)/tools/titleinfo/titleinfo}
[ -x "$titleinfo" ] || { echo "no titleinfo at $titleinfo (set TITLEINFO)"; exit 1; }
ifos=$(find "$fixtures" -type f -name 'VTS_*_0.IFO' | sort)
[ -n "$ifos" ] || { echo "no title sets under $fixtures"; exit 1; }
if [ "${BENCH:-1}" != 0 ]; then
  material="$root/build/bench-material"
  bench="$material/ntsc60/VIDEO_TS/VTS_01_0.IFO"
  [ -f "$bench" ] || bash "$root/tests/fixtures/bench/ntsc60.sh" "$material" >&2
  ifos="$ifos $bench"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One line per conversion: IFO TITLE PROFILE.
for ifo in $ifos; do
  count=$("$titleinfo" "$ifo" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["titles"]))')
  for t in $(seq 0 $((count - 1))); do
    for p in 0 1 2 3 4 5 6; do echo "$ifo $t $p"; done
  done
done > "$work/cases"
# BIN IFO TITLE PROFILE OUTSTEM -> "status=S frames=N size=B md5 boxes-md5" of one conversion.
signature() {
  local bin=$1 ifo=$2 t=$3 p=$4 stem=$5 status=0 out frames size sum boxes
  mkdir -p "$stem"
  (cd "$stem" && "$bin" "$ifo" --profile "$p" --title "$t" --out out.bin >stdout 2>stderr) || status=$?
  out="$stem/out.bin"
  frames=$(sed -n 's/^frames=\([0-9]*\).*/\1/p' "$stem/stdout")
  size=$(stat -c %s "$out" 2>/dev/null || echo none)
  sum=none
  [ -f "$out" ] && sum=$(md5sum < "$out" | cut -c1-32)
  # Boxes are "[CAPTION] text"; the codec log's lines name their context ("[mpeg @ 0x...]").
  boxes=$(grep '^\[[^]@]*\] ' "$stem/stderr" | md5sum | cut -c1-8)
  rm -rf "$stem"
  echo "status=$status frames=${frames:-none} size=$size $sum boxes=$boxes"
}
export -f signature; export work old new
n=0
while read -r ifo t p; do
  n=$((n + 1))
  echo "$n $ifo $t $p"
done < "$work/cases" | xargs -P "${JOBS:-4}" -L 1 bash -c \
  'a=$(signature "$old" "$2" "$3" "$4" "$work/o$1"); b=$(signature "$new" "$2" "$3" "$4" "$work/n$1");
   if [ "$a" = "$b" ]; then echo "same $2 title $3 profile $4: $a"; else echo "DIFFERS $2 title $3 profile $4: $a / $b"; fi' _ \
  > "$work/result.txt"
total=$(wc -l < "$work/result.txt"); differ=$(grep -c '^DIFFERS' "$work/result.txt" || true)
failed=$(grep -c '^same .*status=[1-9]' "$work/result.txt" || true)
grep '^DIFFERS' "$work/result.txt" || true
echo "$total conversions, $differ differ ($failed fail alike in both builds)"
[ "$differ" = 0 ]
