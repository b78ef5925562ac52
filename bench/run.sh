#!/usr/bin/env bash
# Benchmark: both output profiles against the floor of the job (bench/floor.cpp:
# read the input, write as many bytes as the profile writes), with the
# output going to /dev/null, to a file and to a pipe; the plain reference
# converter and an awk program as peers; the rfc5545 profile against the
# plain one on a small list, where start-up weighs most; peak memory on
# every list; instructions per event under callgrind; slow-input latency;
# and the list's other shapes (CR LF, all-day, ISO dates, 12-hour times,
# UTF-16LE, non-Latin text, a "quote all" export), each against the same
# events as the usual LF list, in time and in instructions.
#
#   bench/run.sh            the full table (about 2 GB of disk, about three minutes)
#   bench/run.sh --smoke    the same steps on small inputs, as a check that it runs
#
# It prints a Markdown table on standard output and its progress on standard
# error. Data goes to build/bench-data, which is removed at the end.
#
# The programs, quintaro (plain profile) and quintaro-rfc5545, come from
# build/default (preset default), which the script builds first. To measure
# other build folders, set QUINTARO_BENCH_PLAIN_DIR or
# QUINTARO_BENCH_RFC5545_DIR: the script then configures and builds the
# profile's program there itself. With QUINTARO_BENCH_BUILD=0 it builds none
# of the program's folders and takes the binaries as they are. The
# instruction counts come from builds without the confinement (which
# valgrind cannot run under) in build/bench-callgrind-plain and
# build/bench-callgrind-rfc5545; the tools are built on their own in
# build/bench-tools.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

rounds=7
events=2000000
small_events=140000     # about 10 MB
long_description=20000000
big_events=14000000     # about 1 GB
callgrind_events=200000
pair_events=10000
pair_rounds=31
shape_rounds=11
case "${1:-}" in
"") ;;
--smoke)
  rounds=3 events=20000 small_events=2000 long_description=2000000 big_events=40000
  callgrind_events=20000 pair_rounds=5 shape_rounds=3
  ;;
*)
  echo "usage: bench/run.sh [--smoke]" >&2
  exit 2
  ;;
esac

# The targets, beside which the figures are printed.
declare -A target_against_floor=([null]=3 [file]=1.4 [pipe]=1.4)
target_rfc5545_vs_plain=1.5
target_rfc5545_vs_plain_small=1.6
target_instructions=250
# The rfc5545 profile with a time zone, against itself without one: at
# most this much more instructions per event.
zone=Europe/Berlin
target_zone_instructions=1.10
target_rss_mib=8
target_latency_ms=100
# The list's other shapes (bench/generate.cpp --shape), with their names in
# the table and their targets: time against the same events as an LF list.
shapes=(crlf all-day iso 12-hour utf-16le non-latin quote-all google)
declare -A shape_name=([lf]="LF lines (the usual list)" [crlf]="CR LF line ends"
  [all-day]="all-day (time field empty)" [iso]="ISO dates (2024-03-05)" [12-hour]="12-hour times (9:05 AM)"
  [utf-16le]="UTF-16LE with a byte order mark" [non-latin]="non-Latin text and emoji, same bytes"
  [quote-all]="\"quote all\" export (CR LF, quoted texts)"
  [google]="Google Calendar's CSV (nine named columns, all quoted, CR LF)")
declare -A target_shape=([crlf]=1.3 [all-day]=1.3 [iso]=1.3 [12-hour]=1.3 [utf-16le]=1.6 [non-latin]=2
  [quote-all]=1.3 [google]=2)

data=build/bench-data
tools=build/bench-tools
plain_dir=${QUINTARO_BENCH_PLAIN_DIR:-build/default}
rfc5545_dir=${QUINTARO_BENCH_RFC5545_DIR:-build/default}
rm -rf "$data"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

started=$SECONDS
progress() { echo "bench: $*" >&2; }

# A build's output goes to a log, shown only when the build fails.
quietly() {
  local log=$1; shift
  if "$@" > "$log" 2>&1; then
    return 0
  fi
  tail -n 30 "$log" >&2
  return 1
}

has_workflow_preset() {
  cmake --workflow --list-presets 2> /dev/null | grep -qx "  \"$1\""
}

# The program that writes PROFILE.
program_of() {
  if [ "$1" = plain ]; then echo quintaro; else echo "quintaro-$1"; fi
}

# Configures DIR with the given cache settings, in Ninja where the folder is
# new and Ninja is there, and otherwise with the folder's own generator, and
# builds PROFILE's program there (the rfc5545 one asked for, so that a
# missing library stops the configuration with its message).
build_in() {
  local dir=$1 profile=$2; shift 2
  local generator=() rfc5545=AUTO
  if [ ! -e "$dir/CMakeCache.txt" ] && command -v ninja > /dev/null; then
    generator=(-G Ninja)
  fi
  [ "$profile" = rfc5545 ] && rfc5545=ON
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQUINTARO_TESTS=OFF \
    -DQUINTARO_RFC5545="$rfc5545" "$@" &&
    cmake --build "$dir" --target "$(program_of "$profile")"
}

# Builds PROFILE's program into DIR: through the default workflow preset
# where the folder is the preset's own, and otherwise with explicit settings.
build_profile() {
  local profile=$1 dir=$2
  if [ "${QUINTARO_BENCH_BUILD:-1}" = 0 ]; then
    [ -x "$dir/$(program_of "$profile")" ]
  elif [ "$dir" = build/default ] && has_workflow_preset default; then
    quietly "$data/build-$profile.log" cmake --workflow --preset default &&
      [ -x "$dir/$(program_of "$profile")" ]
  else
    quietly "$data/build-$profile.log" build_in "$dir" "$profile"
  fi
}

progress "building the tools in $tools"
quietly "$data/build-tools.log" cmake -S bench -B "$tools" -DCMAKE_BUILD_TYPE=Release
quietly "$data/build-tools.log" cmake --build "$tools"
generate=$tools/quintaro_generate
reference=$tools/quintaro_reference
floor=$tools/quintaro_floor
latency=$tools/quintaro_latency

progress "building the plain profile in $plain_dir"
if ! build_profile plain "$plain_dir"; then
  echo "bench: the plain profile did not build in $plain_dir" >&2
  exit 1
fi
plain=$plain_dir/quintaro
progress "building the rfc5545 profile in $rfc5545_dir"
rfc5545=$rfc5545_dir/quintaro-rfc5545
have_rfc5545=yes
if ! build_profile rfc5545 "$rfc5545_dir"; then
  echo "bench: the rfc5545 profile did not build in $rfc5545_dir; measuring the plain profile only" >&2
  have_rfc5545=no
fi

# The callgrind builds: without the confinement, which would stop valgrind.
have_valgrind=no
command -v valgrind > /dev/null && have_valgrind=yes
declare -A callgrind_built=([plain]=no [rfc5545]=no)
if [ "$have_valgrind" = yes ]; then
  for profile in plain rfc5545; do
    [ "$profile" = rfc5545 ] && [ "$have_rfc5545" = no ] && continue
    dir=build/bench-callgrind-$profile
    progress "building the $profile profile without confinement in $dir"
    if [ "${QUINTARO_BENCH_BUILD:-1}" = 0 ]; then
      [ -x "$dir/$(program_of "$profile")" ] && callgrind_built[$profile]=yes
    elif quietly "$data/build-callgrind-$profile.log" build_in "$dir" "$profile" \
        -DQUINTARO_CONFINE=OFF -DQUINTARO_BENCH=OFF; then
      callgrind_built[$profile]=yes
    else
      echo "bench: the $profile profile did not build in $dir" >&2
    fi
  done
fi

# The peer: the plain profile's conversion in awk, for lists as the
# generator writes them (every line has three or four fields, and dates and
# times are valid).
awk_program='BEGIN { FS = "\t"; split("31 28 31 30 31 30 31 31 30 31 30 31", days, " ")
  printf "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//quintaro.example//Quintaro 1.0//EN\nCALSCALE:GREGORIAN\nMETHOD:PUBLISH\nORGANIZER:Vellamor\n\n" }
NF >= 3 { split($2, d, "."); split($3, t, ":"); y = d[3] + 0; m = d[2] + 0; dd = d[1] + 0; h = t[1] + 0; mi = t[2] + 0
  printf "BEGIN:VEVENT\nSUMMARY:%s\nDTSTART:%04d%02d%02dT%02d%02d00\n", $1, y, m, dd, h, mi
  if ((h += 3) >= 24) { h -= 24; if (++dd > days[m] + (m == 2 && (y % 4 == 0 && y % 100 != 0 || y % 400 == 0))) { dd = 1; if (++m > 12) { m = 1; y++ } } }
  printf "DTEND:%04d%02d%02dT%02d%02d00\n", y, m, dd, h, mi
  if (NF >= 4) printf "DESCRIPTION:%s\n", $4
  printf "END:VEVENT\n\n" }
END { printf "END:VCALENDAR\n" }'
awk_name=$(basename "$(readlink -f "$(command -v awk)")")

list=$data/list.tsv
progress "generating $events events"
"$generate" "$events" 1 > "$list"
input_bytes=$(stat -c %s "$list")

# Runs one of the benchmark's commands on standard input and output.
run_command() {
  case $1 in
  plain) "$plain" ;;
  rfc5545) SOURCE_DATE_EPOCH=0 "$rfc5545" ;;
  floor-plain) "$floor" "$plain_factor" ;;
  floor-rfc5545) "$floor" "$rfc5545_factor" ;;
  reference) "$reference" ;;
  awk) awk "$awk_program" ;;
  esac
}

# Checks that the peers write what the plain profile writes, and the floors
# as many bytes as their profile, so that the times compare like with like.
notes=()
declare -A output_bytes
output_bytes[plain]=$(run_command plain < "$list" | wc -c)
plain_factor=$(echo "scale = 12; ${output_bytes[plain]} / $input_bytes" | bc)
commands=(floor-plain plain)
if [ "$have_rfc5545" = yes ]; then
  output_bytes[rfc5545]=$(run_command rfc5545 < "$list" | wc -c)
  rfc5545_factor=$(echo "scale = 12; ${output_bytes[rfc5545]} / $input_bytes" | bc)
  commands+=(floor-rfc5545 rfc5545)
fi
commands+=(reference awk)
progress "checking the peers' output against the plain profile's"
for peer in reference awk; do
  if ! cmp -s <(run_command plain < "$list") <(run_command "$peer" < "$list"); then
    notes+=("The $peer's output differs from the plain profile's on this list.")
  fi
done
for profile in plain rfc5545; do
  [ "$profile" = rfc5545 ] && [ "$have_rfc5545" = no ] && continue
  floor_bytes=$(run_command "floor-$profile" < "$list" | wc -c)
  if [ "$floor_bytes" != "${output_bytes[$profile]}" ]; then
    notes+=("The floor for $profile wrote $floor_bytes bytes, not ${output_bytes[$profile]}.")
  fi
done

# One timed run of COMMAND on INPUT to /dev/null: appends "ROUND SETTING
# NAME MICROSECONDS" to the times.
timed_to_null() {
  local round=$1 setting=$2 name=$3 command=$4 input=$5 start end
  start=${EPOCHREALTIME/./}
  run_command "$command" < "$input" > /dev/null
  end=${EPOCHREALTIME/./}
  echo "$round $setting $name $((end - start))" >> "$data/times"
}

# One timed run: appends "ROUND SETTING COMMAND MICROSECONDS" to the times.
timed() {
  local round=$1 setting=$2 command=$3 start end
  [ "$setting" = file ] && rm -f "$data/output"
  start=${EPOCHREALTIME/./}
  case $setting in
  null) run_command "$command" < "$list" > /dev/null ;;
  file) run_command "$command" < "$list" > "$data/output" ;;
  pipe) run_command "$command" < "$list" | cat > /dev/null ;;
  esac
  end=${EPOCHREALTIME/./}
  echo "$round $setting $command $((end - start))" >> "$data/times"
}

# Each round runs every command once in every setting, in an order rotated
# from round to round, and each ratio is taken within one round, from runs
# made close together, so that the machine's load drifting between rounds
# does not reach the ratios; the table gives the median of the rounds'
# ratios.
settings=(null file pipe)
: > "$data/times"
for ((round = 0; round < rounds; ++round)); do
  progress "round $((round + 1)) of $rounds"
  for ((s = 0; s < ${#settings[@]}; ++s)); do
    setting=${settings[(s + round) % ${#settings[@]}]}
    for ((c = 0; c < ${#commands[@]}; ++c)); do
      timed "$round" "$setting" "${commands[(c + round + s) % ${#commands[@]}]}"
    done
  done
done
rm -f "$data/output"

# The shapes: the same events as the list above (the same seed), written in
# each shape, and both profiles on each to /dev/null. A round runs every
# profile on every shape once, in an order rotated from round to round, and
# each shape's ratio is taken within a round, against the LF list's run of
# the same round. The lists are read from files, so no pipe is timed.
profiles=(plain)
[ "$have_rfc5545" = yes ] && profiles+=(rfc5545)
shape_lists=()
# Room for every shape at once: the UTF-16LE one is twice the size, the
# others about the LF list's, with a margin.
needed_kib=$((input_bytes * (${#shapes[@]} + 2) / 1024 + 512 * 1024))
free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -gt "$needed_kib" ]; then
  for shape in "${shapes[@]}"; do
    progress "generating $events events as $shape"
    "$generate" --shape="$shape" "$events" 1 > "$data/shape-$shape.tsv"
    shape_lists+=("$shape")
  done
else
  notes+=("The shapes were not timed: $((free_kib / 1024)) MiB free, $((needed_kib / 1024)) MiB needed.")
fi
shape_file() { if [ "$1" = lf ]; then echo "$list"; else echo "$data/shape-$1.tsv"; fi; }
if [ "${#shape_lists[@]}" -gt 0 ]; then
  shape_runs=()
  for profile in "${profiles[@]}"; do
    for shape in lf "${shape_lists[@]}"; do shape_runs+=("$profile $shape"); done
  done
  for ((round = 0; round < shape_rounds; ++round)); do
    progress "shapes, round $((round + 1)) of $shape_rounds"
    for ((c = 0; c < ${#shape_runs[@]}; ++c)); do
      read -r profile shape <<< "${shape_runs[(c + round) % ${#shape_runs[@]}]}"
      timed_to_null "$round" "shape-$profile" "$shape" "$profile" "$(shape_file "$shape")"
    done
  done
  for shape in "${shape_lists[@]}"; do rm -f "$data/shape-$shape.tsv"; done
fi

# The two profiles on a small list, to /dev/null: a run takes a few
# milliseconds, start-up included, so they get rounds of their own, more of
# them, each running the pair once in an order that alternates from round to
# round; the ratio is taken within each round, as above.
if [ "$have_rfc5545" = yes ]; then
  progress "timing both profiles on $pair_events events, $pair_rounds rounds"
  "$generate" "$pair_events" 6 > "$data/pair.tsv"
  pair=(plain rfc5545)
  for ((round = 0; round < pair_rounds; ++round)); do
    for ((c = 0; c < ${#pair[@]}; ++c)); do
      command=${pair[(c + round) % ${#pair[@]}]}
      timed_to_null "$round" small "$command" "$command" "$data/pair.tsv"
    done
  done
  rm -f "$data/pair.tsv"
fi

# The median time of COMMAND in SETTING, in seconds.
median_time() {
  awk -v setting="$1" -v command="$2" '
    $2 == setting && $3 == command { v[++n] = $4 / 1e6 }
    END { for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
          print n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }' "$data/times"
}

# The median over the rounds of COMMAND's time over BASE's time in SETTING.
median_ratio() {
  awk -v setting="$1" -v command="$2" -v base="$3" '
    $2 == setting && $3 == command { a[$1] = $4 }
    $2 == setting && $3 == base { b[$1] = $4 }
    END { for (r in a) v[++n] = a[r] / b[r]
          for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
          print n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }' "$data/times"
}

# "met" or "missed": whether every VALUE given is at most TARGET.
verdict() {
  local target=$1; shift
  awk -v target="$target" 'BEGIN { for (i = 1; i < ARGC; ++i) if (ARGV[i] + 0 > target + 0) { print "missed"; exit }
                                  print "met" }' "$@"
}

seconds() { awk -v s="$1" 'BEGIN { printf (s < 10 ? "%.3f s" : "%.1f s"), s }'; }
milliseconds() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
# 10000 as 10,000.
thousands() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
times_x() { awk -v r="$1" 'BEGIN { printf (r < 10 ? "%.2fx" : "%.1fx"), r }'; }
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

speed_table() {
  local setting row
  echo "| program | to /dev/null | to a file | to a pipe (\`\\| cat > /dev/null\`) |"
  echo "|---|---|---|---|"
  row="| floor at plain's size |"
  for setting in "${settings[@]}"; do row+=" $(seconds "$(median_time "$setting" floor-plain)") |"; done
  echo "$row"
  row="| quintaro, plain |"
  for setting in "${settings[@]}"; do
    row+=" $(seconds "$(median_time "$setting" plain)"), $(times_x "$(median_ratio "$setting" plain floor-plain)") floor |"
  done
  echo "$row"
  if [ "$have_rfc5545" = yes ]; then
    row="| floor at rfc5545's size |"
    for setting in "${settings[@]}"; do row+=" $(seconds "$(median_time "$setting" floor-rfc5545)") |"; done
    echo "$row"
    row="| quintaro, rfc5545 |"
    for setting in "${settings[@]}"; do
      row+=" $(seconds "$(median_time "$setting" rfc5545)"), $(times_x "$(median_ratio "$setting" rfc5545 floor-rfc5545)") its floor,"
      row+=" $(times_x "$(median_ratio "$setting" rfc5545 plain)") plain |"
    done
    echo "$row"
  else
    echo "| quintaro, rfc5545 | did not build | did not build | did not build |"
  fi
  for peer in reference awk; do
    if [ "$peer" = reference ]; then row="| reference converter (bench/reference.cpp) |"; else row="| awk ($awk_name) |"; fi
    for setting in "${settings[@]}"; do
      row+=" $(seconds "$(median_time "$setting" "$peer")"), $(times_x "$(median_ratio "$setting" "$peer" plain)") plain |"
    done
    echo "$row"
  done
  row="| target: plain against the floor |"
  for setting in "${settings[@]}"; do
    local target=${target_against_floor[$setting]}
    row+=" at most ${target}x: $(verdict "$target" "$(median_ratio "$setting" plain floor-plain)") |"
  done
  echo "$row"
  row="| target: rfc5545 against plain |"
  for setting in "${settings[@]}"; do
    if [ "$have_rfc5545" = yes ]; then
      row+=" at most ${target_rfc5545_vs_plain}x: $(verdict "$target_rfc5545_vs_plain" "$(median_ratio "$setting" rfc5545 plain)") |"
    else
      row+=" at most ${target_rfc5545_vs_plain}x: not measured |"
    fi
  done
  echo "$row"
}

# The shapes' table: each shape's time against the LF list's (the median of
# the rounds' ratios) in both profiles, its instructions against the LF
# list's, the target (on the times) and what its calendar is.
shape_table() {
  local shape profile row ratios verdicts ir lf_ir
  echo "| list shape | plain, to /dev/null | rfc5545, to /dev/null | instructions per event, plain / rfc5545 | target (time against LF) | calendar |"
  echo "|---|---|---|---|---|---|"
  for shape in lf "${shapes[@]}"; do
    row="| ${shape_name[$shape]} |"
    ratios=()
    for profile in plain rfc5545; do
      if [ "$profile" = rfc5545 ] && [ "$have_rfc5545" = no ]; then
        row+=" did not build |"
      elif [ "${#shape_lists[@]}" -eq 0 ]; then
        row+=" not timed |"
      elif [ "$shape" = lf ]; then
        row+=" $(seconds "$(median_time "shape-$profile" lf)") |"
      else
        ratios+=("$(median_ratio "shape-$profile" "$shape" lf)")
        row+=" $(seconds "$(median_time "shape-$profile" "$shape")"), $(times_x "${ratios[-1]}") |"
      fi
    done
    local counts=()
    for profile in plain rfc5545; do
      ir=${shape_instructions[$profile $shape]} lf_ir=${shape_instructions[$profile lf]}
      if [ "$shape" != lf ] && is_number "$ir" && is_number "$lf_ir"; then
        counts+=("$ir ($(times_x "$(echo "$ir / $lf_ir" | bc -l)"))")
      else
        counts+=("$ir")
      fi
    done
    row+=" ${counts[0]} / ${counts[1]} |"
    if [ "$shape" = lf ]; then
      row+=" - | - |"
    elif [ "${#ratios[@]}" -eq 0 ]; then
      row+=" at most ${target_shape[$shape]}x: not measured | ${shape_calendar[$shape]} |"
    else
      verdicts=$(verdict "${target_shape[$shape]}" "${ratios[@]}")
      if [ "${#ratios[@]}" -eq 2 ] && [ "$verdicts" = missed ]; then
        local plain_verdict rfc5545_verdict
        plain_verdict=$(verdict "${target_shape[$shape]}" "${ratios[0]}")
        rfc5545_verdict=$(verdict "${target_shape[$shape]}" "${ratios[1]}")
        [ "$plain_verdict" != "$rfc5545_verdict" ] && verdicts="$plain_verdict by plain, $rfc5545_verdict by rfc5545"
      fi
      row+=" at most ${target_shape[$shape]}x: $verdicts | ${shape_calendar[$shape]} |"
    fi
    echo "$row"
  done
}

# Peak RSS in KiB of PROGRAM on INPUT, or "-".
peak_rss() {
  local input=$1; shift
  if /usr/bin/time -f %M -o "$data/rss" "$@" < "$input" > /dev/null 2> /dev/null; then
    tail -n 1 "$data/rss"
  else
    echo -
  fi
}

mebibytes() { if [ "$1" = - ]; then echo -; else awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; fi; }

# A row of the second table: NAME, the plain and the rfc5545 figure as
# printed, TARGET's text, the target, and the plain and the rfc5545 value to
# hold against it ("-" where there is none).
figure_row() {
  local name=$1 plain_text=$2 rfc5545_text=$3 target_text=$4 target=$5 plain_value=$6 rfc5545_value=$7
  local plain_verdict=- rfc5545_verdict=- result
  [ "$plain_value" != - ] && plain_verdict=$(verdict "$target" "$plain_value")
  [ "$rfc5545_value" != - ] && rfc5545_verdict=$(verdict "$target" "$rfc5545_value")
  if [ "$plain_verdict" = - ] && [ "$rfc5545_verdict" = - ]; then
    result="not measured"
  elif [ "$rfc5545_verdict" = - ] || [ "$plain_verdict" = "$rfc5545_verdict" ]; then
    result=$plain_verdict
  elif [ "$plain_verdict" = - ]; then
    result="$rfc5545_verdict by rfc5545"
  else
    result="$plain_verdict by plain, $rfc5545_verdict by rfc5545"
  fi
  echo "| $name | $plain_text | $rfc5545_text | $target_text: $result |"
}

rss_rows=()
rss_row() {
  local name=$1 input=$2 plain_kib rfc5545_kib=-
  plain_kib=$(peak_rss "$input" "$plain")
  if [ "$have_rfc5545" = yes ]; then
    rfc5545_kib=$(SOURCE_DATE_EPOCH=0 peak_rss "$input" "$rfc5545")
  fi
  local rfc5545_text
  if [ "$have_rfc5545" = yes ]; then rfc5545_text=$(mebibytes "$rfc5545_kib"); else rfc5545_text="did not build"; fi
  rss_rows+=("$(figure_row "peak RSS, $name ($(megabytes "$(stat -c %s "$input")"))" "$(mebibytes "$plain_kib")" \
    "$rfc5545_text" "at most $target_rss_mib MiB" $((target_rss_mib * 1024)) "$plain_kib" "$rfc5545_kib")")
}

progress "measuring peak memory"
rss_row "$events events" "$list"
rm -f "$list"
"$generate" "$small_events" 2 > "$data/small.tsv"
rss_row "$small_events events" "$data/small.tsv"
rm -f "$data/small.tsv"
"$generate" 1000 3 "$long_description" > "$data/long.tsv"
rss_row "one ${long_description}-byte description" "$data/long.tsv"
rm -f "$data/long.tsv"
# The big list is made only where the disk has room for it, with a margin.
needed_kib=$((big_events * 80 / 1024 + 512 * 1024))
free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -gt "$needed_kib" ]; then
  progress "generating $big_events events"
  "$generate" "$big_events" 4 > "$data/big.tsv"
  rss_row "$big_events events" "$data/big.tsv"
  rm -f "$data/big.tsv"
else
  rss_rows+=("| peak RSS, $big_events events | not measured: $((free_kib / 1024)) MiB free, $((needed_kib / 1024)) MiB needed | - | at most $target_rss_mib MiB: not measured |")
fi

# Instructions per event: the whole run's count over the events, for
# PROFILE on the SHAPE list of $callgrind_events events, with the program's
# OPTIONS if given.
instructions() {
  local profile=$1 shape=$2 options=("${@:3}")
  if [ "$have_valgrind" = no ]; then
    echo "valgrind not installed"
  elif [ "${callgrind_built[$profile]}" = no ]; then
    echo "did not build"
  elif SOURCE_DATE_EPOCH=0 valgrind --tool=callgrind --callgrind-out-file="$data/callgrind-$profile-$shape.out" \
      "build/bench-callgrind-$profile/$(program_of "$profile")" "${options[@]}" < "$data/callgrind-$shape.tsv" \
      > /dev/null 2> "$data/valgrind-$profile-$shape.log"; then
    awk -v events="$callgrind_events" '/^(summary|totals):/ { printf "%.0f\n", $2 / events; exit }' \
      "$data/callgrind-$profile-$shape.out"
  else
    tail -n 20 "$data/valgrind-$profile-$shape.log" >&2
    echo "valgrind failed"
  fi
}
is_number() { [[ $1 =~ ^[0-9.]+$ ]]; }

# The calendar PROFILE writes from the SHAPE list, with what the shape
# changes by design taken out, so that it compares with the LF list's taken
# out the same way: the rfc5545 profile's lines unfolded; for the non-Latin
# shape its words put back as the usual ones and the UIDs (made from the
# title) left out; for the all-day shape the start, the end, the UIDs and
# the empty descriptions (an all-day line without a description has no
# fourth field) left out; for the google shape, whose list gives its own
# end times and writes no DESCRIPTION for an empty cell, the ends and the
# empty descriptions left out.
calendar_of() {
  local profile=$1 shape=$2 list=$3
  run_command "$profile" < "$data/callgrind-$list.tsv" 2> /dev/null |
    PROFILE=$profile SHAPE=$shape WORDS="$data/words" perl -e '
      my $s = do { local $/; <STDIN> };
      $s =~ s/\r\n //g if $ENV{PROFILE} eq "rfc5545";
      if ($ENV{SHAPE} eq "non-latin") {
        open my $f, "<", $ENV{WORDS} or die; my %usual;
        while (<$f>) { chomp; my ($latin, $other) = split /\t/; $usual{$other} = $latin }
        my $any = join "|", map { quotemeta } sort { length $b <=> length $a } keys %usual;
        $s =~ s/($any)/$usual{$1}/g;
      }
      $s =~ s/^UID:[^\n]*\n//mg if $ENV{SHAPE} eq "non-latin" || $ENV{SHAPE} eq "all-day";
      $s =~ s/^(DTSTART|DTEND)[;:][^\n]*\n|^DESCRIPTION:\r?\n//mg if $ENV{SHAPE} eq "all-day";
      $s =~ s/^DTEND[;:][^\n]*\n|^DESCRIPTION:\r?\n//mg if $ENV{SHAPE} eq "google";
      print $s'
}

# What the SHAPE list's calendars are beside the LF list's, in both profiles.
calendar_text() {
  local shape=$1 profile kept_cr=() differs=() quotes=no
  for profile in "${profiles[@]}"; do
    calendar_of "$profile" "$shape" lf > "$data/calendar-lf"
    calendar_of "$profile" "$shape" "$shape" > "$data/calendar-shape"
    if cmp -s "$data/calendar-lf" "$data/calendar-shape"; then
      :
    elif cmp -s <(tr -d '\r' < "$data/calendar-lf") <(tr -d '\r' < "$data/calendar-shape"); then
      kept_cr+=("$profile")
    else
      differs+=("$profile")
      grep -q '^SUMMARY:"' "$data/calendar-shape" && quotes=yes
    fi
    if [ "$shape" = all-day ]; then
      local all_day
      all_day=$(run_command "$profile" < "$data/callgrind-$shape.tsv" 2> /dev/null | grep -c '^DTSTART;VALUE=DATE:')
      [ "$all_day" = "$callgrind_events" ] || differs+=("$profile")
    fi
  done
  rm -f "$data/calendar-lf" "$data/calendar-shape"
  if [ "${#differs[@]}" -gt 0 ]; then
    local text="not yet supported: the calendar differs from the LF list's (${differs[*]})"
    [ "$quotes" = yes ] && text+=", the quotes kept in the texts"
    echo "$text"
    return
  fi
  case $shape in
  all-day) echo -n "every event all-day, the rest the LF list's" ;;
  non-latin) echo -n "the LF list's, in the other words" ;;
  google) echo -n "the LF list's, but for the ends the list gives and no empty DESCRIPTION" ;;
  *) echo -n "the LF list's" ;;
  esac
  [ "${#kept_cr[@]}" -gt 0 ] && echo -n ", but for a CR kept before each line feed (${kept_cr[*]})"
  echo
}

progress "counting instructions and comparing the shapes' calendars"
"$generate" --words > "$data/words"
for shape in lf "${shapes[@]}"; do
  "$generate" --shape="$shape" "$callgrind_events" 5 > "$data/callgrind-$shape.tsv"
done
# The counts do not depend on the machine's load, so they run side by side.
for shape in lf "${shapes[@]}"; do
  for profile in plain rfc5545; do
    instructions "$profile" "$shape" > "$data/instructions-$profile-$shape" &
  done
done
# The rfc5545 profile on the LF list with a time zone (its own name, zoned).
cp "$data/callgrind-lf.tsv" "$data/callgrind-zoned.tsv"
instructions rfc5545 zoned -z "$zone" > "$data/instructions-rfc5545-zoned" &
wait
declare -A shape_instructions shape_calendar
for shape in lf "${shapes[@]}"; do
  for profile in plain rfc5545; do
    shape_instructions[$profile $shape]=$(cat "$data/instructions-$profile-$shape")
  done
  [ "$shape" = lf ] || shape_calendar[$shape]=$(calendar_text "$shape")
done
zoned_ir=$(cat "$data/instructions-rfc5545-zoned")
rm -f "$data"/callgrind-* "$data"/instructions-* "$data"/valgrind-*.log "$data/words"
plain_ir=${shape_instructions[plain lf]}
rfc5545_ir=${shape_instructions[rfc5545 lf]}
plain_ir_value=- rfc5545_ir_value=-
is_number "$plain_ir" && plain_ir_value=$plain_ir
is_number "$rfc5545_ir" && rfc5545_ir_value=$rfc5545_ir

progress "measuring slow-input latency"
latency_events=20 latency_pause_ms=50
plain_latency=$("$latency" "$plain" "$latency_events" "$latency_pause_ms") || plain_latency="- -"
rfc5545_latency="- -"
if [ "$have_rfc5545" = yes ]; then
  rfc5545_latency=$(SOURCE_DATE_EPOCH=0 "$latency" "$rfc5545" "$latency_events" "$latency_pause_ms") || rfc5545_latency="- -"
fi
latency_text() { if [ "$1" = "- -" ]; then echo "failed"; else echo "${1% *} / ${1#* } ms"; fi; }
rfc5545_latency_text=$(latency_text "$rfc5545_latency")
[ "$have_rfc5545" = no ] && rfc5545_latency_text="did not build"

echo "quintaro benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $rounds rounds"
echo
written="the plain profile writes $(megabytes "${output_bytes[plain]}")"
[ "$have_rfc5545" = yes ] && written+=", the rfc5545 profile $(megabytes "${output_bytes[rfc5545]}")"
echo "$events events, $(megabytes "$input_bytes") in; $written. Times are medians of the rounds;" \
  "each ratio is taken within a round and the median of the rounds' ratios given."
echo
speed_table
echo
echo "| measure | plain | rfc5545 | target |"
echo "|---|---|---|---|"
printf '%s\n' "${rss_rows[@]}"
figure_row "instructions per event (callgrind, $callgrind_events events)" "$plain_ir" "$rfc5545_ir" \
  "at most $target_instructions" "$target_instructions" "$plain_ir_value" "$rfc5545_ir_value"
if is_number "$zoned_ir" && is_number "$rfc5545_ir"; then
  zoned_ratio=$(awk -v z="$zoned_ir" -v r="$rfc5545_ir" 'BEGIN { printf "%.3f", z / r }')
  echo "| rfc5545 with -z $zone, instructions per event | - | $zoned_ir, $(times_x "$zoned_ratio") without |" \
    "at most ${target_zone_instructions}x without: $(verdict "$target_zone_instructions" "$zoned_ratio") |"
else
  echo "| rfc5545 with -z $zone, instructions per event | - | $zoned_ir | at most ${target_zone_instructions}x without: not measured |"
fi
if [ "$have_rfc5545" = yes ]; then
  pair_ratio=$(median_ratio small rfc5545 plain)
  echo "| rfc5545 vs plain on $(thousands "$pair_events") events, to /dev/null ($pair_rounds paired rounds)" \
    "| $(milliseconds "$(median_time small plain)") | $(milliseconds "$(median_time small rfc5545)")," \
    "$(times_x "$pair_ratio") plain | at most ${target_rfc5545_vs_plain_small}x:" \
    "$(verdict "$target_rfc5545_vs_plain_small" "$pair_ratio") |"
else
  echo "| rfc5545 vs plain on $(thousands "$pair_events") events | - | did not build |" \
    "at most ${target_rfc5545_vs_plain_small}x: not measured |"
fi
figure_row "slow input, delay after each line feed, median / largest ($latency_events events, $latency_pause_ms ms apart)" \
  "$(latency_text "$plain_latency")" "$rfc5545_latency_text" "at most $target_latency_ms ms" "$target_latency_ms" \
  "${plain_latency#* }" "${rfc5545_latency#* }"
echo
echo "The list's shapes: the same $events events (the same seed) in each shape, both profiles to /dev/null," \
  "$shape_rounds paired rounds; each ratio is the median of the rounds' ratios to the LF list's time in the" \
  "same round. Instructions per event from callgrind on $callgrind_events events, in brackets against the" \
  "LF list's."
echo
shape_table
if [ "${#notes[@]}" -gt 0 ]; then
  echo
  printf '%s\n' "${notes[@]}"
fi
progress "done in $((SECONDS - started)) s"
