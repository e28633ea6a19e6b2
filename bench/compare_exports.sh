#!/usr/bin/env bash
# The exports of the command line against their yardsticks, on the same generated replies:
# `brimfold-cli convert --format csv|gpx|kml|geojson` beside `brimfold-cli table` on the same reply, and
# GDAL's ogr2ogr making the same format from our own CSV of it (when ogr2ogr is installed). Wall time
# and CPU time (user + system; medians of the runs, interleaved) and peak resident memory from
# /usr/bin/time; the ratios to `table`, to ogr2ogr and of the memory to the reply's size.
# BRIMFOLD_BEFORE_CLI names another brimfold-cli whose convert runs too (a build from before a change).
#
#   bench/compare_exports.sh [-r RUNS] [COUNT...]      (default: 3 runs, 100000 1000000 records)
#   BRIMFOLD_BUILD_DIR=build BRIMFOLD_BENCH_REPLIES=/tmp/replies BRIMFOLD_BEFORE_CLI=/tmp/old-cli \
#       bench/compare_exports.sh -r 1 1000000
#
# Replies are bench/data/reply-COUNT.json (bench/make_replies.py), or in $BRIMFOLD_BENCH_REPLIES; the
# outputs go to a temporary folder, removed at the end.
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
before=${BRIMFOLD_BEFORE_CLI:-}
replies=${BRIMFOLD_BENCH_REPLIES:-bench/data}
for tool in "$cli" /usr/bin/time ${before:+"$before"}; do
    [[ -x "$tool" ]] || { echo "missing $tool (build brimfold-cli)" >&2; exit 1; }
done
formats=(csv gpx kml geojson)
ogr=$(command -v ogr2ogr || true)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run NAME COMMAND...: prints "seconds kilobytes cpu-seconds" (ogr2ogr -skipfailures still fails)
run() {
    local res
    res=$(/usr/bin/time -f "%e %M %U %S" "${@:2}" 2>&1 >/dev/null | tail -n 1 || true)
    awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' <<<"$res"
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ogrFormat() {
    case $1 in
    csv) echo CSV ;; gpx) echo GPX ;; kml) echo KML ;; geojson) echo GeoJSON ;;
    esac
}

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, interleaved"
echo
echo "| records | reply MB | tool | time s | CPU s | peak RSS MB | time / table | CPU / table | time / ogr2ogr | CPU / ogr2ogr | RSS / reply |"
echo "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for count in "${counts[@]}"; do
    file=$replies/reply-$count.json
    [[ -f "$file" ]] || bench/make_replies.py --out "$replies" "$count" >&2
    bytes=$(stat -c %s "$file")
    "$cli" convert "$file" --format csv --out "$out/in.csv"
    tools=(table)
    for f in "${formats[@]}"; do
        tools+=("convert-$f")
        [[ -n "$before" ]] && tools+=("before-$f")
        [[ -n "$ogr" && $f != csv ]] && tools+=("ogr2ogr-$f")
    done
    [[ -n "$ogr" ]] && tools+=(ogr2ogr-csv)
    declare -A times=() cpus=() rss=()
    for ((i = 0; i < runs; i++)); do
        for tool in "${tools[@]}"; do
            f=${tool#*-}
            case $tool in
            table) cmd=("$cli" table "$file") ;;
            convert-*) cmd=("$cli" convert "$file" --format "$f" --out "$out/out.$f") ;;
            before-*) cmd=("$before" convert "$file" --format "$f" --out "$out/before.$f") ;;
            ogr2ogr-*)
                rm -f "$out/ogr.$f"
                cmd=("$ogr" -f "$(ogrFormat "$f")" "$out/ogr.$f" "$out/in.csv" -oo "X_POSSIBLE_NAMES=Lon*"
                    -oo "Y_POSSIBLE_NAMES=Lat*")
                # GPX takes only points, and every other field as an extension, as ours.
                [[ $f == gpx ]] && cmd+=(-skipfailures -dsco GPX_USE_EXTENSIONS=YES)
                ;;
            esac
            read -r t m c < <(run "$tool" "${cmd[@]}")
            times[$tool]+="$t "
            cpus[$tool]+="$c "
            [[ ${rss[$tool]:-0} -ge $m ]] || rss[$tool]=$m
        done
    done
    tableTime=$(median <<<"${times[table]}")
    tableCpu=$(median <<<"${cpus[table]}")
    for tool in "${tools[@]}"; do
        t=$(median <<<"${times[$tool]}")
        u=$(median <<<"${cpus[$tool]}")
        f=${tool#*-}
        ot=0 ou=0
        if [[ $tool != ogr2ogr-* && -n "${times[ogr2ogr-$f]:-}" ]]; then
            ot=$(median <<<"${times[ogr2ogr-$f]}")
            ou=$(median <<<"${cpus[ogr2ogr-$f]}")
        fi
        awk -v c="$count" -v b="$bytes" -v tool="$tool" -v t="$t" -v u="$u" -v m="${rss[$tool]}" -v tt="$tableTime" \
            -v tu="$tableCpu" -v ot="$ot" -v ou="$ou" 'BEGIN {
                r = ot > 0 ? sprintf("%.2f | %.2f", t / ot, u / (ou > 0 ? ou : 1)) : "- | -"
                printf "| %d | %.1f | %s | %.2f | %.2f | %.0f | %.2f | %.2f | %s | %.2f |\n", c, b / 1e6, tool, t, u, m / 1024,
                    t / tt, u / (tu > 0 ? tu : 1), r, m * 1024 / b }'
    done
    unset times cpus rss
done
