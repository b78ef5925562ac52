#!/usr/bin/env bash
# Benchmark: quintaro against the plain reference converter and the I/O
# floor, side by side, and its peak memory and slow-input latency.
#
#   bench/run.sh            the full table (needs about 3 GB of disk and a few minutes)
#   bench/run.sh --smoke    the same steps on small inputs, as a check that it runs
#
# Data goes to build/bench-data, which is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
events=2000000
big_events=14000000     # about 1 GB
small_events=140000     # about 10 MB
long_description=20000000
if [ "${1:-}" = "--smoke" ]; then
  runs=3 events=20000 big_events=40000 small_events=2000 long_description=2000000
fi

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bin=build/default
data=build/bench-data
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

# Elapsed seconds (millisecond resolution) and max RSS in KiB of one run:
# "SECONDS KIB".
measure() {
  local input=$1; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$data/rss" "$@" < "$input" > /dev/null 2> /dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(cat "$data/rss")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Rounds of quintaro, the reference (if asked) and the I/O floor, interleaved.
# Each ratio is taken within one round, from runs made at the same time, and
# the median of the rounds' ratios is reported, so that the machine's load
# drifting between rounds does not reach the ratios.
# Prints: input bytes, median quintaro s, median ratio to the reference (or
# -), median ratio to the floor, max RSS KiB.
bench_case() {
  local input=$1 with_reference=$2
  local output_bytes
  output_bytes=$("$bin/quintaro" < "$input" 2> /dev/null | wc -c)
  head -c "$output_bytes" /dev/zero > "$data/output-sized"
  : > "$data/q"; : > "$data/r"; : > "$data/f"; : > "$data/m"
  local q m t a b
  for _ in $(seq "$runs"); do
    read -r q m < <(measure "$input" "$bin/quintaro")
    echo "$q" >> "$data/q"; echo "$m" >> "$data/m"
    if [ "$with_reference" = yes ]; then
      read -r t _ < <(measure "$input" "$bin/bench/quintaro_reference")
      echo "$t / $q" | bc -l >> "$data/r"
    fi
    read -r a _ < <(measure "$input" dd bs=128K of=/dev/null status=none)
    read -r b _ < <(measure "$data/output-sized" dd bs=128K of=/dev/null status=none)
    echo "$q / ($a + $b)" | bc -l >> "$data/f"
  done
  local r=-
  [ "$with_reference" = yes ] && r=$(median < "$data/r")
  echo "$(stat -c %s "$input") $(median < "$data/q") $r $(median < "$data/f") $(sort -n "$data/m" | tail -1)"
}

row() {
  local name=$1 bytes=$2 q=$3 r=$4 f=$5 m=$6
  local vs_ref=-
  [ "$r" != - ] && vs_ref=$(printf '%.1fx faster' "$r")
  printf '| %s | %.1f MB | %.3f s | %.0f MB/s | %s | %.2fx | %.1f MiB |\n' "$name" \
    "$(echo "$bytes / 1000000" | bc -l)" "$q" "$(echo "$bytes / 1000000 / $q" | bc -l)" "$vs_ref" \
    "$f" "$(echo "$m / 1024" | bc -l)"
}

"$bin/bench/quintaro_generate" "$events" 1 > "$data/list.tsv"
"$bin/bench/quintaro_generate" "$small_events" 2 > "$data/small.tsv"
"$bin/bench/quintaro_generate" 1000 3 "$long_description" > "$data/long.tsv"
"$bin/bench/quintaro_generate" "$big_events" 4 > "$data/big.tsv"

echo "quintaro benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, medians of $runs rounds"
echo
echo "| case | input | time | input rate | vs reference | vs I/O floor | max RSS |"
echo "|---|---|---|---|---|---|---|"
row "$events events" $(bench_case "$data/list.tsv" yes)
row "$small_events events" $(bench_case "$data/small.tsv" no)
row "one ${long_description}-byte description" $(bench_case "$data/long.tsv" no)
row "$big_events events" $(bench_case "$data/big.tsv" no)
read -r median_ms max_ms < <("$bin/bench/quintaro_latency" "$bin/quintaro" 20 50)
echo
echo "Slow input (20 events through a pipe, 50 ms apart): output after each line feed within $median_ms ms (median), $max_ms ms (largest)."
