#!/usr/bin/env bash
# Fetch all against one request for the same messages: `brimfold-cli get-log --all` in pages of
# PAGE messages beside one `get-log` whose MaxPoints holds the whole window, both from the local demo
# service over a window of about a million messages, printed as TSF. Wall time and CPU time, medians
# of the runs (interleaved), and their ratio.
#
#   bench/fetch_all.sh [-r RUNS] [PAGE]        (default: 5 runs, pages of 100000)
#   BRIMFOLD_BUILD_DIR=build bench/fetch_all.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=5
if [[ "${1:-}" == "-r" ]]; then
    runs=$2
    shift 2
fi
page=${1:-100000}
build=${BRIMFOLD_BUILD_DIR:-build}
cli=$(realpath "$build/cli/brimfold-cli")
service=$build/demo-service/brimfold-demo-service
for tool in "$cli" "$service" /usr/bin/time; do
    [[ -x "$tool" ]] || { echo "missing $tool (build brimfold-cli brimfold-demo-service)" >&2; exit 1; }
done

work=$(mktemp -d)
demo_service_pid=
cleanup() {
    [[ -n "$demo_service_pid" ]] && kill "$demo_service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$service" --port 0 --dir "$work/state" --account Teko:demo >"$work/url" 2>"$work/log" &
demo_service_pid=$!
for ((i = 0; i < 300; i++)); do
    [[ -s "$work/url" && -z "$(tail -c 1 "$work/url")" ]] && break
    sleep 0.1
done
export BRIMFOLD_CA_FILE=$work/state/cert.pem NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 BRIMFOLD_PASSWORD=demo
printf '[Form7]\nJsonURLHTTPS1=%s\nMaxReplyMB=4096\n' "$(head -n 1 "$work/url")" >"$work/brimfold.ini"

# The demo device logs about 118 messages a day: this window holds just under a million.
getlog=(get-log --company Teko --dev 0004A30B001C2F5A --from '2003-11-01 00:00:00' --to '2026-12-31 23:59:59'
    --protocol HTTPS --ini "$work/brimfold.ini" --format tsf)

# run one|all: prints "seconds cpu-seconds"
run() {
    local out
    case $1 in
    one) out=$(/usr/bin/time -f "%e %U %S" "$cli" "${getlog[@]}" --pcnt 1000000 2>&1 >"$work/one.tsf") ;;
    all) out=$(/usr/bin/time -f "%e %U %S" "$cli" "${getlog[@]}" --pcnt "$page" --all 2>&1 >"$work/all.tsf") ;;
    esac
    tail -n 1 <<<"$out" | awk '{printf "%s %.2f\n", $1, $2 + $3}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A wall cpu
for ((r = 0; r < runs; r++)); do
    for tool in one all; do
        read -r w c < <(run "$tool")
        wall[$tool]+="$w"$'\n'
        cpu[$tool]+="$c"$'\n'
    done
done
cmp -s "$work/one.tsf" "$work/all.tsf" || { echo "the two tables differ" >&2; exit 1; }
echo "messages: $(($(wc -l <"$work/one.tsf") - 1)), pages of $page, $runs runs, medians"
for tool in one all; do
    printf '%-4s wall %6.2f s   cpu %6.2f s\n' "$tool" "$(median <<<"${wall[$tool]}")" "$(median <<<"${cpu[$tool]}")"
done
awk -v a="$(median <<<"${wall[all]}")" -v o="$(median <<<"${wall[one]}")" 'BEGIN {printf "all / one (wall): %.2f\n", a / o}'
