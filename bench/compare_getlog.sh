#!/usr/bin/env bash
# The download road of the command line against its parts: `brimfold-cli get-log --format tsf` from
# the local demo service (serving a generated reply with --reply) beside `curl URL | brimfold-cli table -`
# for the same signed address. Wall time, CPU time (medians of the runs, interleaved) and peak resident
# memory from /usr/bin/time. BRIMFOLD_BEFORE_CLI names another brimfold-cli to run get-log with too.
#
#   bench/compare_getlog.sh [-r RUNS] [COUNT...]        (default: 3 runs, 100000 1000000 records)
#   BRIMFOLD_BUILD_DIR=build BRIMFOLD_BENCH_REPLIES=/data BRIMFOLD_BEFORE_CLI=old/brimfold-cli bench/compare_getlog.sh
#
# Replies are bench/data/reply-COUNT.json (bench/make_replies.py), or in $BRIMFOLD_BENCH_REPLIES.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/lib.sh

runs=3
if [[ "${1:-}" == "-r" ]]; then
    runs=$2
    shift 2
fi
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(100000 1000000)
build=${BRIMFOLD_BUILD_DIR:-build}
cli=$(realpath "$build/cli/brimfold-cli")
service=$build/demo-service/brimfold-demo-service
replies=${BRIMFOLD_BENCH_REPLIES:-bench/data}
before=${BRIMFOLD_BEFORE_CLI:-}
for tool in "$cli" "$service" /usr/bin/time /usr/bin/curl ${before:+"$before"}; do
    [[ -x "$tool" ]] || { echo "missing $tool (build brimfold-cli brimfold-demo-service)" >&2; exit 1; }
done

work=$(mktemp -d)
demo_service_pid=
cleanup() {
    [[ -n "$demo_service_pid" ]] && kill "$demo_service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

tools=(curl-table get-log)
[[ -n "$before" ]] && tools+=(get-log-before)

# The service answers every signed request with the file; the settings file points at it.
start_service() {
    [[ -n "$demo_service_pid" ]] && kill "$demo_service_pid" 2>/dev/null && wait "$demo_service_pid" 2>/dev/null || true
    "$service" --port 0 --dir "$work/state" --account Teko:demo --reply "$1" >"$work/url" 2>"$work/log" &
    demo_service_pid=$!
    for ((i = 0; i < 300; i++)); do
        [[ -s "$work/url" && -z "$(tail -c 1 "$work/url")" ]] && break
        sleep 0.1
    done
    export BRIMFOLD_CA_FILE=$work/state/cert.pem NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 BRIMFOLD_PASSWORD=demo
    printf '[Form7]\nJsonURLHTTPS1=%s\nMaxReplyMB=4096\n' "$(head -n 1 "$work/url")" >"$work/brimfold.ini"
}

getlog=(get-log --company Teko --dev 0004A30B001C2F5A --from '2026-01-01 00:00:00' --to '2026-12-31 23:59:59'
    --pcnt 1000000 --protocol HTTPS --ini "$work/brimfold.ini")

# A signed address for curl, fresh (the service takes a time part within 5 minutes).
signed_url() {
    "$cli" "${getlog[@]}" --format json 2>&1 >/dev/null | sed -n 's/^Getting: //p' || true
}

# run TOOL: prints "seconds kilobytes cpu-seconds"
run() {
    local format="%e %M %U %S" out url
    case $1 in
    curl-table)
        url=$(signed_url)
        out=$(/usr/bin/time -f "$format" bash -c 'curl -sS --fail --cacert "$1" "$2" | "$3" table -' _ \
            "$BRIMFOLD_CA_FILE" "$url" "$cli" 2>&1 >/dev/null)
        ;;
    get-log) out=$(/usr/bin/time -f "$format" "$cli" "${getlog[@]}" --format tsf 2>&1 >/dev/null) ;;
    # The earlier program may refuse a reply above its fixed cap: its line then shows that failure.
    get-log-before) out=$(/usr/bin/time -f "$format" "$before" "${getlog[@]}" --format tsf 2>&1 >/dev/null) || true ;;
    esac
    tail -n 1 <<<"$out" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}'
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, interleaved"
echo
echo "| records | reply MB | road | time s (median) | CPU s (median) | peak RSS MB | time / curl+table | RSS / curl+table | RSS / reply |"
echo "|---:|---:|---|---:|---:|---:|---:|---:|---:|"
for count in "${counts[@]}"; do
    file=$replies/reply-$count.json
    [[ -f "$file" ]] || { echo "missing $file (bench/make_replies.py $count)" >&2; exit 1; }
    bytes=$(stat -c %s "$file")
    start_service "$(realpath "$file")"
    declare -A times=() cpus=() rss=()
    for ((i = 0; i < runs; i++)); do
        for tool in "${tools[@]}"; do
            read -r t m c < <(run "$tool")
            times[$tool]+="$t "
            cpus[$tool]+="$c "
            [[ ${rss[$tool]:-0} -ge $m ]] || rss[$tool]=$m
        done
    done
    baseTime=$(tr ' ' '\n' <<<"${times[curl-table]}" | grep . | median)
    for tool in "${tools[@]}"; do
        t=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
        u=$(tr ' ' '\n' <<<"${cpus[$tool]}" | grep . | median)
        awk -v c="$count" -v b="$bytes" -v tool="$tool" -v t="$t" -v u="$u" -v m="${rss[$tool]}" \
            -v s="$baseTime" -v sm="${rss[curl-table]}" \
            'BEGIN { printf "| %d | %.1f | %s | %.2f | %.2f | %.0f | %.2f | %.2f | %.1f |\n", c, b / 1e6, tool, t, u, m / 1024, t / s, m / sm, m * 1024 / b }'
    done
    unset times cpus rss
done
