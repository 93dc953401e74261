#!/usr/bin/env bash
# The desktop game against a bare SDL2 window under a virtual X server: start
# to the first menu frame (raster cache warm and cold), CPU per frame (menu,
# stage 7 with the ball rolling, the intro, exit animations), the slowest
# update of a walk through the first twelve rooms, and resident memory after
# all rooms twice. Every figure is paired with the bare window in the same run.
#
#   bench/bench_desktop.sh [BUILD_DIR] [--runs N] [--quick]   (default: build-desktop)
#
# Needs xvfb-run and python3. Prints a Markdown table (see docs/performance.md).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-desktop}
[[ $# -gt 0 ]] && shift
command -v xvfb-run >/dev/null || { echo "missing xvfb-run (apt-get install xvfb)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x960x24" python3 "$here/bench/bench_desktop.py" "$build" "$@"
