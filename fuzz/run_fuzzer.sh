#!/bin/sh
# Usage: run_fuzzer.sh FUZZER RUNS SEED_DIR REGRESSION_DIR [WIRE_DIR BYTE BYTE]
# Replays the regression inputs, then fuzzes for RUNS inputs from the seeds. With WIRE_DIR,
# every answer there (*.res.xml, the tests' wire fixtures) is a seed too, behind the two bytes
# (given in decimal) that the fuzzer reads before the body. New inputs go to a scratch corpus
# that is thrown away; a crash leaves its input in the build tree to keep.
set -eu
fuzzer=$1 runs=$2 seeds=$3 regressions=$4
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  "$fuzzer" -runs=1 "$regressions"/*
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$seeds" "$scratch/corpus" "$scratch/wire"
if [ $# -ge 7 ]; then
  prefix=$(printf '\\%03o\\%03o' "$6" "$7")
  for answer in "$5"/*.res.xml; do
    { printf "$prefix"; cat "$answer"; } >"$scratch/wire/$(basename "$answer" .res.xml)"
  done
fi
"$fuzzer" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$(pwd)/$(basename "$fuzzer")-" "$scratch/corpus" "$seeds" "$scratch/wire"
