#!/usr/bin/env python3
"""The desktop game against a bare SDL2 window, on the display in $DISPLAY.

Every figure is paired with the bare program (bench/bare_sdl.cpp) measured in
the same run, the two interleaved run by run, and reported as a ratio to it.
Run through bench/bench_desktop.sh, which starts a virtual X server.

    bench_desktop.py BUILD_DIR [--runs N] [--quick]

--quick leaves out the walk through all rooms twice (memory), the slowest row.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = "1600x960"
FRAMES = 300


def cpu_of(cmd, env):
    """User + system seconds of a run and of all its threads, and its stderr."""
    t0 = os.times()
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    t1 = os.times()
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}\n{p.stderr[-2000:]}")
    return (t1.children_user - t0.children_user) + (t1.children_system - t0.children_system), p.stderr


def wall_of(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}")
    return time.perf_counter() - t0


def start_of(cmd, env):
    """Milliseconds from starting the process to its first frame presented (as
    it logs it, on the monotonic clock), and to its exit."""
    t0 = time.monotonic()
    p = subprocess.run(cmd, env=dict(env, LATCHKEY_FRAME_LOG="1"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    t1 = time.monotonic()
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}\n{p.stderr[-2000:]}")
    m = re.search(r"first frame shown.*\(clock ([\d.]+) ms\)", p.stderr)
    if not m:
        sys.exit(f"no first frame logged: {' '.join(cmd)}")
    return float(m.group(1)) - t0 * 1000, (t1 - t0) * 1000


def phases(log):
    """The frame log's summary: phase -> (updates, drawn, cpu ms a drawn frame, slowest ms)."""
    out = {}
    for m in re.finditer(r"phase (\w+): (\d+) updates, (\d+) drawn, ([\d.]+) ms CPU a drawn frame, slowest ([\d.]+) ms",
                         log):
        out[m.group(1)] = (int(m.group(2)), int(m.group(3)), float(m.group(4)), float(m.group(5)))
    return out


def main():
    args = sys.argv[1:]
    build = args[0] if args and not args[0].startswith("--") else "build-desktop"
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 10
    quick = "--quick" in args
    game = os.path.join(build, "latchkey")
    bare = os.path.join(build, "bench", "lk_bare_sdl")
    for exe in (game, bare):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe} (build the tree first)")

    work = tempfile.mkdtemp(prefix="lk-bench-")
    data = os.path.join(work, "data")
    warm_cache = os.path.join(work, "cache-warm")
    os.makedirs(data)
    # The raster cache lives under XDG_CACHE_HOME; Mesa's shader cache is kept
    # apart (and warm), so that "first run" means the game's cache only.
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", LATCHKEY_WINDOW_SIZE=SIZE, XDG_CACHE_HOME=warm_cache,
               MESA_SHADER_CACHE_DIR=os.path.join(work, "mesa"))
    for k in ("LATCHKEY_QUIT_AFTER_FRAMES", "LATCHKEY_BENCH_SCREEN", "LATCHKEY_BENCH_REDRAW", "LATCHKEY_BENCH_TILT",
              "LATCHKEY_BENCH_WALK", "LATCHKEY_FRAME_LOG", "LATCHKEY_FAST_EXIT"):
        env.pop(k, None)

    def genv(**kw):
        e = dict(env)
        e.update({"LATCHKEY_" + k: str(v) for k, v in kw.items()})
        return e

    bare_cmd = lambda n: [bare, "--frames", str(n), "--size", SIZE]
    game_cmd = [game, "--data-dir", data]
    rows = []
    load0 = os.getloadavg()[0]

    # ---- start to the first menu frame -------------------------------------------------
    wall_of(game_cmd, genv(QUIT_AFTER_FRAMES=1))  # fills the raster cache
    wall_of(game_cmd, genv(QUIT_AFTER_FRAMES=30))  # and the shader cache, for what the first frames draw
    wall_of(bare_cmd(2), env)
    b, w, c = [], [], []
    for i in range(runs):
        b.append(start_of(bare_cmd(1), dict(env, LATCHKEY_FAST_EXIT="1")))
        w.append(start_of(game_cmd, genv(QUIT_AFTER_FRAMES=1, FAST_EXIT=1)))
        cold = os.path.join(work, f"cache-cold-{i}")
        c.append(start_of(game_cmd, dict(genv(QUIT_AFTER_FRAMES=1, FAST_EXIT=1), XDG_CACHE_HOME=cold)))
        shutil.rmtree(cold, ignore_errors=True)
    med = lambda runs, k: statistics.median(r[k] for r in runs)
    rows.append(("start to first menu frame shown, raster cache warm", med(w, 0), med(b, 0), "ms", 1.1))
    rows.append(("start to first menu frame shown, first run (no cache)", med(c, 0), med(b, 0), "ms", 1.3))
    # What the bench measured before: to the end of the process, which leaves
    # with _Exit right after that frame (tearing a larger process down takes
    # longer).
    rows.append(("the same to the process's exit after that frame, warm (information)", med(w, 1), med(b, 1), "ms",
                 None))
    rows.append(("the same to the process's exit, first run (information)", med(c, 1), med(b, 1), "ms", None))

    # ---- CPU per frame ----------------------------------------------------------------
    def bare_per_frame():
        one, _ = cpu_of(bare_cmd(1), env)
        many, _ = cpu_of(bare_cmd(FRAMES + 1), env)
        return (many - one) * 1000 / FRAMES

    def game_per_frame(**kw):
        one, _ = cpu_of(game_cmd, genv(QUIT_AFTER_FRAMES=1, **kw))
        many, log = cpu_of(game_cmd, genv(QUIT_AFTER_FRAMES=FRAMES + 1, FRAME_LOG=1, **kw))
        ph = phases(log).get("all", (FRAMES, FRAMES, 0, 0))
        return (many - one) * 1000 / max(1, ph[1]), ph

    bare_pf = bare_per_frame()
    menu_still, _ = game_per_frame(BENCH_REDRAW=1)
    menu_full, _ = game_per_frame(BENCH_REDRAW="full")
    bare_pf2 = bare_per_frame()
    tilt, tilt_ph = game_per_frame(BENCH_SCREEN="lefkalv7", BENCH_TILT=1)
    bare_pf = statistics.mean([bare_pf, bare_pf2, bare_per_frame()])
    rows.append(("CPU per frame, menu presented every update, nothing changed (no quad drawn)", menu_still, bare_pf,
                 "ms", 1.5))
    rows.append(("CPU per frame, menu redrawn whole every update", menu_full, bare_pf, "ms", 1.5))
    rows.append((f"CPU per drawn frame, stage 7 with the ball rolling ({tilt_ph[1]} of {tilt_ph[0]} updates drawn)",
                 tilt, bare_pf, "ms", 1.2))

    # ---- a walk through the first twelve rooms ------------------------------------------
    # Twice: the first walk is the first time this machine's GL driver meets
    # the intro's and the exits' ways of drawing, and a software driver
    # (llvmpipe) compiles code for each then, once (Mesa's cache keeps it).
    # The second walk, with a fresh record, is what every later game sees.
    _, first_log = cpu_of([game, "--data-dir", os.path.join(work, "walk0")],
                          dict(genv(BENCH_WALK=12, FRAME_LOG=1)))
    first_ph = phases(first_log)
    _, log = cpu_of([game, "--data-dir", os.path.join(work, "walk")],
                    dict(genv(BENCH_WALK=12, FRAME_LOG=1)))
    ph = phases(log)
    for name, what, goal in (("intro", "intro (the menu's clip)", 3), ("exit", "exit animations", 3)):
        if name in ph:
            u, d, cpu, _ = ph[name]
            rows.append((f"CPU per drawn frame, {what} ({d} of {u} updates drawn)", cpu, bare_pf, "ms", goal))
    if "all" in ph:
        rows.append(("slowest update, walk through the first 12 rooms (start-up excluded)", ph["all"][3], 33.0, "ms",
                     1.0))
    if "all" in first_ph:
        rows.append(("slowest update, the same walk the first time the GL driver meets its drawing (information)",
                     first_ph["all"][3], 33.0, "ms", 1.0))

    # ---- memory after every room, twice --------------------------------------------------
    mem = None
    if not quick:
        _, log = cpu_of([game, "--data-dir", os.path.join(work, "walk2")], dict(genv(BENCH_WALK="142,10", FRAME_LOG=1)))
        rounds = [float(x) for x in re.findall(r"walk round done after \d+ rooms, resident (\d+) MiB", log)]
        final = re.findall(r"times; resident (\d+) MiB", log)
        mem = (rounds, float(final[-1]) if final else None)

    load1 = os.getloadavg()[0]
    shutil.rmtree(work, ignore_errors=True)

    print(f"Display {os.environ.get('DISPLAY')}, window {SIZE}, {runs} paired runs; load average {load0:.1f} at the "
          f"start, {load1:.1f} at the end\n")
    print("| what | latchkey | bare SDL2 | ratio | goal |")
    print("|---|---|---|---|---|")
    for what, v, base, unit, goal in rows:
        if what.startswith("slowest"):
            print(f"| {what} | {v:.1f} {unit} | | | under {base:.0f} {unit} |")
        else:
            print(f"| {what} | {v:.1f} {unit} | {base:.1f} {unit} | {v / base:.2f}x | "
                  f"{'' if goal is None else f'{goal}x or less'} |")
    if mem:
        rounds, final = mem
        r = ", ".join(f"{x:.0f}" for x in rounds)
        grow = f"{rounds[1] - rounds[0]:+.0f} MiB" if len(rounds) > 1 else "n/a"
        print(f"| resident memory after all 71 rooms, each round (MiB) | {r} | | second round {grow} | 250 MiB, "
              f"no growth |")


if __name__ == "__main__":
    main()
