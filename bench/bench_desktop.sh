#!/usr/bin/env bash
# Compares the desktop game with a bare SDL2 window under a virtual X server:
# start to first frame, CPU per frame over 300 frames, peak memory.
#
#   bench/bench_desktop.sh [BUILD_DIR]      (default: build-desktop)
#
# Needs xvfb-run, hyperfine and GNU time. Prints a Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-desktop}
game=$build/latchkey
bare=$build/bench/lk_bare_sdl
size=1600x960
frames=300
for exe in "$game" "$bare"; do
  [[ -x $exe ]] || { echo "missing $exe (build the tree first)" >&2; exit 1; }
done
for tool in xvfb-run hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

if [[ -z ${LK_BENCH_INSIDE_X:-} ]]; then
  export LK_BENCH_INSIDE_X=1
  exec xvfb-run -a -s "-screen 0 ${size}x24" "$0" "$build"
fi

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export SDL_AUDIODRIVER=dummy  # the mixer runs as it would on a sound card
export LATCHKEY_WINDOW_SIZE=$size

run_game() {  # run_game FRAMES [SCREEN]
  LATCHKEY_QUIT_AFTER_FRAMES=$1 LATCHKEY_BENCH_SCREEN=${2:-} "$game" --data-dir "$data" 2>/dev/null
}
run_bare() { "$bare" --frames "$1" --size "$size"; }
export -f run_game run_bare
export game bare data size

# user+sys seconds and peak resident kB of one run
measure() {
  /usr/bin/time -o "$data/time" -f "%U %S %M" bash -c "$*" >/dev/null 2>&1
  tail -1 "$data/time"
}

first_frame() {  # mean seconds over 10 runs; both programs leave right after their first frame
  LATCHKEY_FAST_EXIT=1 hyperfine -N --warmup 2 --runs 10 --export-json "$data/h.json" "$1" >/dev/null 2>&1 ||
    LATCHKEY_FAST_EXIT=1 hyperfine --warmup 2 --runs 10 --export-json "$data/h.json" "$1" >/dev/null
  python3 -c "import json;r=json.load(open('$data/h.json'))['results'][0];print(f\"{r['mean']*1000:.0f} ± {r['stddev']*1000:.0f}\")"
}

per_frame() {  # per_frame CMD1 CMDN: CPU ms per frame between a 1-frame and an N+1-frame run
  read -r u1 s1 _ <<<"$(measure "$1")"
  read -r u2 s2 m2 _ <<<"$(measure "$2")"
  python3 -c "print(f'{(($u2+$s2)-($u1+$s1))*1000/$frames:.2f} {$m2/1024:.0f}')"
}

echo "| program | start to first frame (ms) | CPU per frame (ms) | peak memory (MiB) |"
echo "|---|---|---|---|"
row() {  # row NAME FIRSTCMD ONECMD MANYCMD
  local ff pf mem
  ff=$(first_frame "$2")
  read -r pf mem <<<"$(per_frame "$3" "$4")"
  echo "| $1 | $ff | $pf | $mem |"
}
row "bare SDL2 window" "$bare --frames 1 --size $size" "run_bare 1" "run_bare $((frames + 1))"
row "latchkey, menu" \
  "env LATCHKEY_QUIT_AFTER_FRAMES=1 $game --data-dir $data" "run_game 1" "run_game $((frames + 1))"
row "latchkey, stage 7 (tilt, hint line)" \
  "env LATCHKEY_QUIT_AFTER_FRAMES=2 LATCHKEY_BENCH_SCREEN=lefkalv7 $game --data-dir $data" \
  "run_game 2 lefkalv7" "run_game $((frames + 2)) lefkalv7"
