#!/usr/bin/env bash
# compare_builds.sh OLD NEW [FIXTURES] — two builds of mpeg2_decode must hand out the same pictures
# (--yuv bytes and picture count) on every MPEG video stream under FIXTURES (default
# /work/fixtures), each also cut short at several bytes (eight of them in a row, every phase of the
# bit window) and with flipped bits, and on the benchmark stream run.sh makes. For speed work whose
# output must not move by a bit; prints the variants that differ and exits 1 if any.
# Env: JOBS (parallel decodes, default 3), SEED (variant choice, default 34).
set -euo pipefail
old=${1:?usage: compare_builds.sh OLD NEW [FIXTURES]}; new=${2:?usage: compare_builds.sh OLD NEW [FIXTURES]}
fixtures=${3:-/work/fixtures}
for b in "$old" "$new"; do [ -x "$b" ] || { echo "not an executable: $b"; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
streams=$(find "$fixtures" -type f \( -name '*.m2v' -o -name '*.m1v' -o -name '*.mpg' -o -name 'VTS_*_1.VOB' \) | sort)
bench="${TMPDIR:-/tmp}/quondrel-bench/dvd_720x480_30s_6M.m2v"
[ -n "$streams" ] || { echo "no streams under $fixtures"; exit 1; }
python3 - "$work" "${SEED:-34}" "$bench" $streams <<'PY'
import os, random, sys
work, seed, bench, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
rng = random.Random(seed)
def put(name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)
for i, p in enumerate(paths):
    data = open(p, "rb").read()[:6_000_000]
    name = "%02d_%s" % (i, os.path.basename(p))
    put(name, data)
    for _ in range(6):
        c = rng.randrange(len(data) // 20, len(data))
        put("%s.cut%d" % (name, c), data[:c])
    for k in range(3):
        d = bytearray(data)
        for _ in range(1 + 4 * k):
            j = rng.randrange(len(d) // 50, len(d))
            d[j] ^= 1 << rng.randrange(8)
        put("%s.bad%d" % (name, k), bytes(d))
if os.path.exists(bench):
    data = open(bench, "rb").read()
    put("bench.m2v", data)
    start = rng.randrange(300_000, 900_000)
    for c in list(range(start, start + 8)) + [rng.randrange(100_000, 2_000_000) for _ in range(24)]:
        put("bench.cut%d" % c, data[:c])
PY
signature() {  # BIN FILE -> "md5 frames=N" of the pictures handed out
    local t; t=$(mktemp -p "$work" yuv.XXXX)
    local frames; frames=$("$1" "$2" --yuv "$t" 2>&1 | sed -n 's/^\(frames=[0-9]*\).*/\1/p;s/.*\(no sequence header\).*/\1/p')
    echo "$(md5sum < "$t" | cut -c1-32) ${frames:-failed}"
    rm -f "$t"
}
export -f signature; export work old new
ls "$work" | grep -v '^yuv\.' | xargs -P "${JOBS:-3}" -I{} bash -c \
    'a=$(signature "$old" "$work/{}"); b=$(signature "$new" "$work/{}"); [ "$a" = "$b" ] && echo "same {}" || echo "DIFFERS {}: $a / $b"' \
    > "$work/result.txt"
total=$(wc -l < "$work/result.txt"); differ=$(grep -c '^DIFFERS' "$work/result.txt" || true)
grep '^DIFFERS' "$work/result.txt" || true
echo "$total variants, $differ differ"
[ "$differ" = 0 ]
