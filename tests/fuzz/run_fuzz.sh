#!/usr/bin/env bash
# Runs every fuzz target of a ZUDA_FUZZ build for a fixed time each.
#   tests/fuzz/run_fuzz.sh BUILD_DIR SECONDS [TARGET...]
# The seed corpus of each target is assembled from the demo application, tests/fixtures and
# tests/fuzz/seeds into BUILD_DIR/fuzz-corpus/<target> (kept, so that later runs start from what
# earlier ones found); inputs that crash, hang (5 s), leak or trip a sanitizer are written to
# BUILD_DIR/fuzz-artifacts/<target>/. Tokens of the languages the inputs hold are given to the
# fuzzer from tests/fuzz/dicts. Exits non-zero when any target found a fault.
set -uo pipefail

build=${1:?build folder}
# Absolute: the targets change their working folder into a temporary device root, and libFuzzer
# reads the corpus files after that.
build="$(cd "$build" && pwd)"
seconds=${2:-60}
shift 2 || true
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
demo="$source_dir/examples/demo"
fixtures="$source_dir/tests/fixtures"
sep=$'\n@@@@\n'

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with -DZUDA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++)" >&2
  exit 2
fi

# seed NAME FILE...: the files joined by the separator line become one seed of the corpus.
seed() {
  local name=$1
  shift
  local out="$corpus/seed_$name" first=1
  : >"$out"
  for f in "$@"; do
    [ $first -eq 1 ] || printf '%s' "$sep" >>"$out"
    first=0
    [ -f "$f" ] && cat "$f" >>"$out"
  done
}

# The other file of a pair: the same base name with another extension, any case ("" if none).
partner() {
  local base="${1%.*}" ext=$2
  find "$(dirname "$1")" -maxdepth 1 -iname "$(basename "$base").$ext" | head -1
}

assemble() {
  local t=$1 name=${1#fuzz_} n=0
  [ -d "$here/seeds/$name" ] && cp "$here/seeds/$name"/* "$corpus"/ 2>/dev/null
  case $name in
    expr)
      # Menu commands and parameter lines hold expressions.
      for f in "$demo"/*.PPN "$demo"/*.ppn "$fixtures"/expr/*.ppn; do
        [ -f "$f" ] && seed "expr$((n++))" "$f"
      done ;;
    dictionary)
      while IFS= read -r f; do
        seed "dict$((n++))" "$f" "$(dirname "$f")/$(basename "$f" | cut -c1-2)REL.DAT"
      done < <(find "$demo" "$fixtures" -name '*DICC.DAT') ;;
    screen)
      while IFS= read -r f; do
        seed "screen$((n++))" "$f" "$(partner "$f" PPN)"
      done < <(find "$demo" "$fixtures" -name '*.PAN') ;;
    menu)
      while IFS= read -r f; do
        printf 'ZUMENU\nZUMENU(0)\nZUMENU(1,0)\nZUMENU;MNU,2(0,1)' >"$corpus/refs"
        seed "menu$((n++))" "$f" "$corpus/refs"
        rm -f "$corpus/refs"
      done < <(find "$demo" "$fixtures" -name '*.PMT') ;;
    layout)
      while IFS= read -r f; do
        seed "layout$((n++))" "$f" "$fixtures/reports/layout/head.inc" \
          "$fixtures/reports/layout/notes.dyn"
      done < <(find "$demo" "$fixtures" -iname '*.pdc') ;;
    language)
      for f in "$fixtures"/messages/*.MSJ; do seed "lang$((n++))" "$f"; done ;;
    index)
      while IFS= read -r f; do
        seed "index$((n++))" "$f" "$(partner "$f" DIR)"
      done < <(find "$fixtures/data" -name '*.FD') ;;
    device)
      seed printers "$fixtures/devices/VLPRNP00.DAT" ;;
    keys)
      for f in "$fixtures"/app/*.keys; do seed "keys$((n++))" "$f"; done ;;
    run)
      # Each command of the demo's menu, with the end-to-end test's key script.
      while IFS= read -r line; do
        cmd=$(printf '%s' "$line" | tr -d '\t\r' | cut -s -d, -f2- | sed 's/^ *//')
        [ -n "$cmd" ] || continue
        printf '%s' "$cmd" >"$corpus/cmd"
        seed "run$((n++))" "$corpus/cmd" "$fixtures/app/end_to_end.keys"
        rm -f "$corpus/cmd"
      done <"$demo/ZUMENU.PMT" ;;
    records)
      # Three customers of the demo's layout (code 6, name 30, balance 10, date 8), browsed,
      # edited and listed; with and without an index.
      printf '%-6s%-30s%10s%-8s' C001 'Alvarez Hnos.' 125050 20240131 C003 'Caf'$'\xe9'' Central' -4550 \
        20231201 C002 'Bodegas Ruiz' 8000 '' >"$corpus/fd"
      printf '<Down><Down><PgDn><Up><Tab>x<Enter><Esc>' >"$corpus/keys"
      seed records0 "$corpus/fd" /dev/null "$corpus/keys"
      seed records1 "$corpus/fd" /dev/null "$fixtures/app/end_to_end.keys"
      rm -f "$corpus/keys" "$corpus/fd" ;;
    procedure)
      for f in "$demo"/*.PRX "$demo"/*.prx "$fixtures"/procs/*; do
        [ -f "$f" ] && seed "proc$((n++))" "$f"
      done ;;
  esac
}

status=0
summary=""
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  assemble "$t"
  name=${t#fuzz_}
  dict=""
  case $name in
    expr | procedure | screen | run) dict="$here/dicts/$name.dict" ;;
    records) dict="$here/dicts/run.dict" ;;
    fieldspec | layout) dict="$here/dicts/screen.dict" ;;
    menu | keys | command_line) dict="$here/dicts/run.dict" ;;
  esac
  log="$build/fuzz-artifacts/$t.log"
  echo "== $t: ${seconds}s"
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$artifacts/" \
    ${dict:+-dict="$dict"} "$corpus" >"$log" 2>&1
  rc=$?
  runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -ne 0 ]; then
    status=1
    echo "   FAULT (exit $rc); see $log and $artifacts"
    grep -aE '^(==[0-9]+==ERROR|SUMMARY|fuzz:|ALARM)' "$log" | head -5 | sed 's/^/   /'
  fi
  summary+="$(printf '%-22s %10s executions  %s' "$t" "${runs:-?}" "$([ $rc -eq 0 ] && echo ok || echo FAULT)")"$'\n'
done
printf '%s' "$summary"
exit $status
