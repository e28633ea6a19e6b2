#!/usr/bin/env bash
# Side by side, on the same generated replies: the bare RapidJSON SAX parse (bench/sax_parse, the
# yardstick), `brimfold-cli table`, and gron when it is installed. Wall time (median of the runs,
# interleaved) and peak resident memory from /usr/bin/time.
#
#   bench/compare.sh [-r RUNS] [COUNT...]        (default: 3 runs, 100000 1000000 records)
#   BRIMFOLD_BUILD_DIR=build-bench bench/compare.sh
#
# The build needs -DBRIMFOLD_BENCH=ON (for sax_parse); replies are made by bench/make_replies.py, in
# bench/data or $BRIMFOLD_BENCH_REPLIES.
# gron (Debian package gron) runs once, and only up to 100,000 records.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=3
if [[ "${1:-}" == "-r" ]]; then
    runs=$2
    shift 2
fi
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(100000 1000000)
build=${BRIMFOLD_BUILD_DIR:-build}
cli=$build/cli/brimfold-cli
sax=$build/bench/sax_parse
for tool in "$cli" "$sax" /usr/bin/time; do
    [[ -x "$tool" ]] || { echo "missing $tool (configure with -DBRIMFOLD_BENCH=ON and build brimfold-cli sax_parse)" >&2; exit 1; }
done

tools=(sax cli)
command -v gron >/dev/null && tools+=(gron)

# run TOOL FILE: prints "seconds kilobytes cpu-seconds"
run() {
    local format="%e %M %U %S" out
    case $1 in
    sax) out=$(/usr/bin/time -f "$format" "$sax" "$2" 2>&1 >/dev/null) ;;
    cli) out=$(/usr/bin/time -f "$format" "$cli" table "$2" 2>&1 >/dev/null) ;;
    gron) out=$(/usr/bin/time -f "$format" gron "$2" 2>&1 >/dev/null) ;;
    esac
    tail -n 1 <<<"$out" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}'
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, interleaved"
echo
echo "| records | reply MB | tool | time s (median) | CPU s (median) | peak RSS MB | time / SAX | CPU / SAX | RSS / reply |"
echo "|---:|---:|---|---:|---:|---:|---:|---:|---:|"
for count in "${counts[@]}"; do
    file=${BRIMFOLD_BENCH_REPLIES:-bench/data}/reply-$count.json
    [[ -f "$file" ]] || bench/make_replies.py "$count" >&2
    bytes=$(stat -c %s "$file")
    declare -A times=() cpus=() rss=()
    for ((i = 0; i < runs; i++)); do
        for tool in "${tools[@]}"; do
            # gron is slow and big: one run, and none beyond 100,000 records.
            [[ $tool == gron && ($i -gt 0 || $count -gt 100000) ]] && continue
            read -r t m c < <(run "$tool" "$file")
            times[$tool]+="$t "
            cpus[$tool]+="$c "
            [[ ${rss[$tool]:-0} -ge $m ]] || rss[$tool]=$m
        done
    done
    saxTime=$(tr ' ' '\n' <<<"${times[sax]}" | grep . | median)
    saxCpu=$(tr ' ' '\n' <<<"${cpus[sax]}" | grep . | median)
    for tool in "${tools[@]}"; do
        [[ -n "${times[$tool]:-}" ]] || continue
        t=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
        u=$(tr ' ' '\n' <<<"${cpus[$tool]}" | grep . | median)
        awk -v c="$count" -v b="$bytes" -v tool="$tool" -v t="$t" -v u="$u" -v m="${rss[$tool]}" -v s="$saxTime" -v su="$saxCpu" \
            'BEGIN { printf "| %d | %.1f | %s | %.2f | %.2f | %.0f | %.1f | %.1f | %.1f |\n", c, b / 1e6, tool, t, u, m / 1024, t / s, u / su, m * 1024 / b }'
    done
    unset times cpus rss
done
