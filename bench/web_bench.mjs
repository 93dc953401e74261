// The game in a browser against a bare SDL2 page (bench/web_bare.cpp), in
// the same headless Chromium, one run, as ratios: the main thread's time per
// drawn frame for the menu, stage 7 with its ball rolling, the intro and the
// exits; the slowest animation frame of a walk through 12 rooms; the wasm
// heap after every room, twice round.
//
//   node bench/web_bench.mjs [WEB_BUILD] [--quick]     (bench/web_bench.sh builds and runs it)
//
// A frame's time is measured around each step of the page's main loop
// (emscripten's preMainLoop and postMainLoop), the same for both programs:
// the work the page's thread does for that frame. The game draws only when
// something changed, so its time is summed over every step and divided by
// the frames it drew. The game is driven by the desktop's own measuring
// settings (LATCHKEY_BENCH_*, src/platform/sdl/desktop.cpp), given to it as
// its environment.
import { resolve } from 'node:path';
import { launch, serve } from '../tests/web/harness.mjs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const build = resolve(args.find((a) => !a.startsWith('--')) || 'build-web');
const SIZE = { width: 1600, height: 960 };
const PHASES = ['other', 'menu', 'intro', 'room', 'exit'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const server = await serve(build);
const browser = await launch();

// Opens `path` with the measuring settings `env`; `run(page, bench)` decides
// when to look; returns what it returns.
async function measure(path, env, run) {
  const context = await browser.newContext({ viewport: SIZE, deviceScaleFactor: 1 });
  await context.addInitScript((env) => {
    window.latchkeyBench = {
      env, drawn: 0, steps: [],
      attach(M) {
        const b = this;
        M.latchkeyBench = b;  // the game counts the frames it draws here
        let t0 = 0, d0 = 0;
        M.preMainLoop = () => { t0 = performance.now(); d0 = b.drawn; };
        M.postMainLoop = () => {
          const ms = performance.now() - t0;
          b.steps.push([M._lk_page_phase ? M._lk_page_phase() : 1, ms, M._lk_page_phase ? b.drawn - d0 : 1]);
        };
      },
    };
  }, env);
  const page = await context.newPage();
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push(`page error: ${e}`));
  await page.goto(server.base + path);
  try {
    return await run(page, lines);
  } finally {
    await context.close();
  }
}

const steps = (page) => page.evaluate(() => { const s = window.latchkeyBench.steps; window.latchkeyBench.steps = []; return s; });

// Per phase: steps, frames drawn, milliseconds a drawn frame, slowest step.
function sum(list) {
  const out = {};
  for (const [phase, ms, drawn] of list) {
    for (const name of [PHASES[phase], 'all']) {
      const p = (out[name] ||= { steps: 0, drawn: 0, ms: 0, slowest: 0 });
      p.steps++;
      p.drawn += drawn;
      p.ms += ms;
      p.slowest = Math.max(p.slowest, ms);
    }
  }
  for (const p of Object.values(out)) p.perFrame = p.drawn ? p.ms / p.drawn : 0;
  return out;
}

// `ms` of steady running, after `settle` ms.
async function steady(page, settle, ms) {
  await sleep(settle);
  await steps(page);
  await sleep(ms);
  return sum(await steps(page));
}

const bare = () => measure('bench-web/index.html', {}, async (page) => (await steady(page, 1000, 5000)).all.perFrame);
const game = (env, phase, settle = 3000) =>
  measure('site/index.html', env, async (page) => (await steady(page, settle, 6000))[phase]);

// Until the game's loop ends (the walk quits) or `limit` ms pass.
async function walk(env, limit, onLine) {
  return measure('site/index.html', env, async (page, lines) => {
    const all = [];
    let seen = 0;
    const until = Date.now() + limit;
    for (;;) {
      await sleep(250);
      const more = await steps(page);
      all.push(...more);
      for (; seen < lines.length; seen++) if (onLine) await onLine(page, lines[seen]);
      if ((!more.length && all.length) || Date.now() > until) break;
    }
    return all;
  });
}

const rows = [];
const bares = [await bare()];
const menuStill = await game({ LATCHKEY_BENCH_REDRAW: 1 }, 'menu');
const menuFull = await game({ LATCHKEY_BENCH_REDRAW: 'full' }, 'menu');
bares.push(await bare());
const tilt = await game({ LATCHKEY_BENCH_SCREEN: 'lefkalv7', LATCHKEY_BENCH_TILT: 1 }, 'room');
bares.push(await bare());
const floor = bares.reduce((a, b) => a + b) / bares.length;
rows.push(['ms a frame, menu presented every update, nothing changed', menuStill.perFrame, 1.5]);
rows.push(['ms a frame, menu redrawn whole every update', menuFull.perFrame, 1.5]);
rows.push([`ms a drawn frame, stage 7 with the ball rolling (${tilt.drawn} of ${tilt.steps} steps drew)`, tilt.perFrame, 1.5]);

// A walk through the first twelve rooms: the intro, the exits, the slowest step
// once the first screen is up.
const walked = await walk({ LATCHKEY_BENCH_WALK: 12 }, 240000);
const first = walked.findIndex(([, , drawn]) => drawn > 0);
const w = sum(walked.slice(first + 30));
for (const [name, what] of [['intro', 'intro (the menu\'s clip)'], ['exit', 'exit animations']])
  if (w[name]) rows.push([`ms a drawn frame, ${what} (${w[name].drawn} of ${w[name].steps} steps drew)`, w[name].perFrame, 3]);

let heap = null;
if (!quick) {
  // Every room twice round: the heap as each round ends.
  const rounds = [];
  await walk({ LATCHKEY_BENCH_WALK: '142,10' }, 1200000, async (page, line) => {
    if (!/walk round done/.test(line)) return;
    rounds.push(await page.evaluate(() => ({ memory: HEAP8.length, used: Module._lk_page_heap_used() })));
  });
  heap = rounds;
}
await browser.close();
await server.close();

const mib = (b) => (b / 1048576).toFixed(1);
console.log(`Headless Chromium (${browser.version()}), page ${SIZE.width}x${SIZE.height}; bare SDL2 page ` +
  `${bares.map((b) => b.toFixed(2)).join(', ')} ms a frame\n`);
console.log('| what | latchkey | bare SDL2 | ratio | goal |');
console.log('|---|---|---|---|---|');
for (const [what, v, goal] of rows)
  console.log(`| ${what} | ${v.toFixed(2)} ms | ${floor.toFixed(2)} ms | ${(v / floor).toFixed(2)}x | ${goal}x or less |`);
if (w.all) console.log(`| slowest step, walk through the first 12 rooms (start-up excluded) | ${w.all.slowest.toFixed(1)} ms | | | under 33 ms |`);
if (heap) {
  const r = heap.map((h) => `${mib(h.used)} in use of ${mib(h.memory)}`).join('; ');
  const grow = heap.length > 1 ? `${(heap[1].memory - heap[0].memory) / 1048576 >= 0 ? '+' : ''}${mib(heap[1].memory - heap[0].memory)} MiB memory, ` +
    `${heap[1].used - heap[0].used >= 0 ? '+' : ''}${mib(heap[1].used - heap[0].used)} MiB in use` : 'n/a';
  console.log(`| wasm heap after all 71 rooms, each round (MiB) | ${r} | | second round ${grow} | no growth |`);
}
