#!/usr/bin/env bash
# The window's longest blocks by the clock on a busy machine: bench_window_stall with one core kept
# busy by stress-ng (Debian package stress-ng) for the whole run, its counters written as CSV.
#
#   bench/window/stall-report.sh [BENCHMARK ARGUMENTS...]
#   BRIMFOLD_BUILD_DIR=build-bench bench/window/stall-report.sh --benchmark_filter='BM_HeldMillion'
#
# Set BRIMFOLD_STALL_STACKS=MS to have the stacks of every block longer than MS written to stderr.
# Replies come from bench/make_replies.py (in bench/data or $BRIMFOLD_BENCH_REPLIES).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${BRIMFOLD_BUILD_DIR:-build}
bench=$build/bench/window/bench_window_stall
[[ -x "$bench" ]] || { echo "missing $bench (configure with -DBRIMFOLD_BENCH=ON and build bench_window_stall)" >&2; exit 1; }
command -v stress-ng >/dev/null || { echo "stress-ng is missing (apt-get install stress-ng)" >&2; exit 1; }

stress-ng --cpu 1 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
"$bench" --benchmark_counters_tabular=true "$@"
