#!/bin/sh
# Usage: run_fuzzer.sh FUZZER RUNS SEED_DIR REGRESSION_DIR
# Replays the regression inputs, then fuzzes for RUNS inputs from the seeds. New inputs go to a
# scratch corpus that is thrown away; a crash leaves its input in the build tree to keep.
set -eu
fuzzer=$1 runs=$2 seeds=$3 regressions=$4
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  "$fuzzer" -runs=1 "$regressions"/*
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$seeds"
exec "$fuzzer" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$(pwd)/$(basename "$fuzzer")-" "$scratch" "$seeds"
