#!/bin/sh
# Usage: run_fuzzer.sh FUZZER RUNS LIBFUZZER_SEED SEED_DIR REGRESSION_DIR [WIRE_DIR BYTE BYTE]
# Replays the regression inputs, then fuzzes for RUNS inputs from the seeds. With WIRE_DIR,
# every answer there (*.res.xml, the tests' wire fixtures) is a seed too, behind the two bytes
# (given in decimal) that the fuzzer reads before the body.
#
# In the test suite the run is the same every time: libFuzzer's random seed is LIBFUZZER_SEED,
# and the seeds are handed over in a fixed order (a directory's order differs from one file
# system to the next). New inputs go to a scratch corpus that is thrown away; an input that
# fails is kept in the current directory as FUZZER-crash-*. The last line names the run: the
# same fingerprint means the same inputs.
#
# With FUZZ_CAMPAIGN_SECONDS set (scripts/fuzz-campaign does that) it runs a random campaign
# instead: a new seed, FUZZ_WORKERS processes (libFuzzer's fork mode) for that many seconds, a
# corpus kept in FUZZ_CAMPAIGN_DIR/corpus between campaigns, and every input that fails saved
# in FUZZ_CAMPAIGN_DIR/findings.
set -eu
fuzzer=$1 runs=$2 libfuzzer_seed=$3 seeds=$4 regressions=$5
name=$(basename "$fuzzer")
workdir=$(pwd)
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  "$fuzzer" -runs=1 "$regressions"/*
fi

# Everything the fuzzer is handed lies in the scratch directory under the same relative names
# wherever the tree is: the lengths of its arguments move the stack, and addresses reach
# libFuzzer's choices (below).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/seeds" "$scratch/wire"
cp "$seeds"/* "$scratch/seeds/"
if [ $# -ge 8 ]; then
  prefix=$(printf '\\%03o\\%03o' "$7" "$8")
  for answer in "$6"/*.res.xml; do
    { printf "$prefix"; cat "$answer"; } >"$scratch/wire/$(basename "$answer" .res.xml)"
  done
fi
ln -s "$fuzzer" "$scratch/fuzzer"
cd "$scratch"
# Seed file names have no commas or new lines.
find seeds wire -type f | LC_ALL=C sort | paste -s -d , | tr -d '\n' >seed-list

if [ -n "${FUZZ_CAMPAIGN_SECONDS:-}" ]; then
  campaign=${FUZZ_CAMPAIGN_DIR:?}
  mkdir -p "$campaign/corpus" "$campaign/findings"
  ./fuzzer -max_len=65536 -timeout=10 -rss_limit_mb=2048 -fork="${FUZZ_WORKERS:-1}" \
    -max_total_time="$FUZZ_CAMPAIGN_SECONDS" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="$campaign/findings/" -seed_inputs=@seed-list \
    "$campaign/corpus"
  exit
fi

# The same inputs every run: nothing that depends on the clock or on where memory lies, since
# heap and stack addresses reach libFuzzer's table of compared values: its corpus is not reread
# every second (-reload=0), the allocator is not purged every second nor its free memory handed
# back on a timer (which reorders it), addresses are not randomised and the environment is
# fixed.
same_addresses="setarch -R"
if ! setarch -R true 2>/dev/null; then
  same_addresses=
  echo "$name: address randomisation cannot be turned off here; the inputs may vary" >&2
fi
if ! $same_addresses env -i PATH=/usr/bin:/bin ASAN_OPTIONS=allocator_release_to_os_interval_ms=-1 \
  ./fuzzer -max_len=65536 -timeout=10 -rss_limit_mb=2048 -runs="$runs" -seed="$libfuzzer_seed" \
  -reload=0 -purge_allocator_interval=-1 -artifact_prefix=failed- -seed_inputs=@seed-list corpus
then
  for failed in failed-*; do
    [ -e "$failed" ] && cp "$failed" "$workdir/$name-${failed#failed-}" &&
      echo "kept the failing input as $workdir/$name-${failed#failed-}"
  done
  exit 1
fi
echo "$name: seed $libfuzzer_seed, $runs inputs, corpus fingerprint" \
  "$(ls corpus | LC_ALL=C sort | sha256sum | cut -c1-16)"
