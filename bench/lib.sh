# lib.sh — helpers the benchmark scripts share (sourced).
#
# Every figure is the median of REPEAT runs (default 5), ours and the reference tool alternating,
# so that other work on the machine weighs on both alike. Each run goes through /usr/bin/time -v,
# which gives the whole process's wall time and its peak memory (maximum resident set size).
# shellcheck shell=bash

repeat=${REPEAT:-5}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)"; exit 1; }

# timed OUT CMD... — runs CMD; its standard output and error go to OUT.log, and OUT.wall,
# OUT.rss_kb get the whole process's wall seconds and peak memory.
timed() {
    local out=$1; shift
    /usr/bin/time -v -o "$out.time" "$@" > "$out.log" 2>&1 || { cat "$out.log"; return 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
                                           for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' \
        "$out.time" > "$out.wall"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$out.time" > "$out.rss_kb"
}

# median V... — the median of the numbers given.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                                             else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ffmpeg's own clock: the rtime of its -benchmark line in a log.
rtime_of() { sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' "$1" | tail -n1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

load_note() { echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"; }

# min V... — the smallest of the numbers given.
min_of() { printf '%s\n' "$@" | sort -g | head -n1; }

# pair_cpu I — the processor pair I of a benchmark runs on (both tools alike), taking the machine's
# processors in turn. On this shared machine the same work takes up to 40 % longer on some virtual
# processors than on others, and which ones changes with the neighbours' load; two tools that run
# on different processors, or seconds apart, are not timed alike.
pair_cpu() {
    local -a cpus
    read -r -a cpus <<< "$(taskset -pc $$ 2> /dev/null | sed 's/.*: //' | tr ',' ' ' |
                           awk '{ for (i = 1; i <= NF; ++i) { n = split($i, r, "-");
                                  if (n == 2) for (c = r[1]; c <= r[2]; ++c) printf "%d ", c;
                                  else printf "%d ", $i } }')"
    [ "${#cpus[@]}" -gt 0 ] || cpus=(0)
    echo "${cpus[$(($1 % ${#cpus[@]}))]}"
}
