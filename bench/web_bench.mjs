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
const cdp = await browser.newBrowserCDPSession();
// CPU seconds of every process of the browser (the page's, the GPU's that
// draws its canvas, the browser's own), for the figures of the whole machine.
const cpu = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo.reduce((a, p) => a + p.cpuTime, 0);

// Opens `path` with the measuring settings `env`; `run(page, bench)` decides
// when to look; returns what it returns.
async function measure(path, env, run) {
  // No offline copy: its fetches would be counted in the frames' CPU.
  const context = await browser.newContext({ viewport: SIZE, deviceScaleFactor: 1, serviceWorkers: 'block' });
  await context.addInitScript((env) => {
    window.latchkeyBench = {
      env, drawn: 0, steps: [], rounds: [],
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
    // The heap as the walk says a round is done, at that very moment.
    const say = console.error;
    console.error = function (...a) {
      if (/walk round done/.test(String(a[0])) && window.Module && Module._lk_page_heap_used)
        window.latchkeyBench.rounds.push({ memory: HEAP8.length, used: Module._lk_page_heap_used() });
      return say.apply(this, a);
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

// Per phase: steps, frames drawn, milliseconds a drawn frame, slowest step
// (and the phase it was in).
function sum(list) {
  const out = {};
  for (const [phase, ms, drawn] of list) {
    for (const name of [PHASES[phase], 'all']) {
      const p = (out[name] ||= { steps: 0, drawn: 0, ms: 0, slowest: 0, slowestIn: '' });
      p.steps++;
      p.drawn += drawn;
      p.ms += ms;
      if (ms > p.slowest) {
        p.slowest = ms;
        p.slowestIn = PHASES[phase];
      }
    }
  }
  for (const p of Object.values(out)) p.perFrame = p.drawn ? p.ms / p.drawn : 0;
  return out;
}

// `ms` of steady running, after `settle` ms; with the whole browser's CPU
// milliseconds a drawn frame over the same time (`browser`).
async function steady(page, settle, ms, phase) {
  await sleep(settle);
  await steps(page);
  const c0 = await cpu();
  await sleep(ms);
  const c1 = await cpu();
  const s = sum(await steps(page));
  const p = s[phase] || s.all;
  p.browser = p.drawn ? (c1 - c0) * 1000 / p.drawn : 0;
  return p;
}

const bare = () => measure('bench-web/index.html', {}, (page) => steady(page, 1000, 5000, 'all'));
const game = (env, phase, settle = 3000) => measure('site/index.html', env, (page) => steady(page, settle, 6000, phase));

// Until the game's loop ends (the walk quits) or `limit` ms pass: every
// step, and the whole browser's CPU milliseconds a drawn frame for each phase,
// from the quarter seconds spent wholly in it.
async function walk(env, limit) {
  return measure('site/index.html', env, async (page) => {
    const all = [], whole = {};
    const until = Date.now() + limit;
    let c0 = await cpu();
    for (;;) {
      await sleep(250);
      const more = await steps(page);
      const c1 = await cpu();
      all.push(...more);
      const phases = new Set(more.map(([phase]) => phase));
      if (phases.size === 1) {
        const p = (whole[PHASES[more[0][0]]] ||= { ms: 0, drawn: 0 });
        p.ms += (c1 - c0) * 1000;
        p.drawn += more.reduce((a, [, , drawn]) => a + drawn, 0);
      }
      c0 = c1;
      if ((!more.length && all.length) || Date.now() > until) break;
    }
    return { all, whole };
  });
}

const rows = [];
const bares = [await bare()];
const menuStill = await game({ LATCHKEY_BENCH_REDRAW: 1 }, 'menu');
const menuFull = await game({ LATCHKEY_BENCH_REDRAW: 'full' }, 'menu');
bares.push(await bare());
const tilt = await game({ LATCHKEY_BENCH_SCREEN: 'lefkalv7', LATCHKEY_BENCH_TILT: 1 }, 'room');
bares.push(await bare());
const mean = (f) => bares.reduce((a, b) => a + f(b), 0) / bares.length;
const floor = mean((b) => b.perFrame), floorCpu = mean((b) => b.browser);
rows.push(['menu presented every update, nothing changed', menuStill, 1.5]);
rows.push(['menu redrawn whole every update', menuFull, 1.5]);
rows.push([`stage 7 with the ball rolling (${tilt.drawn} of ${tilt.steps} steps drew)`, tilt, 1.5]);

// A walk through the first twelve rooms: the intro, the exits, the slowest step
// once the first screen is up.
const walked = await walk({ LATCHKEY_BENCH_WALK: 12 }, 240000);
const first = walked.all.findIndex(([, , drawn]) => drawn > 0);
const w = sum(walked.all.slice(first + 30));
for (const [name, what] of [['intro', 'intro (the menu\'s clip)'], ['exit', 'exit animations']]) {
  if (!w[name]) continue;
  const b = walked.whole[name];
  if (b && b.drawn) w[name].browser = b.ms / b.drawn;
  rows.push([`${what} (${w[name].drawn} of ${w[name].steps} steps drew)`, w[name], 3]);
}

let heap = null;
if (!quick) {
  // Every room twice round: the heap as each round ends.
  await measure('site/index.html', { LATCHKEY_BENCH_WALK: '142,10' }, async (page) => {
    for (let n = 0; n < 1200 && !(heap && heap.length >= 2); n++) {
      await sleep(1000);
      heap = await page.evaluate(() => window.latchkeyBench.rounds);
    }
  });
}
await browser.close();
await server.close();

const mib = (b) => (b / 1048576).toFixed(1);
console.log(`Headless Chromium (${browser.version()}), page ${SIZE.width}x${SIZE.height}; bare SDL2 page ` +
  `${bares.map((b) => `${b.perFrame.toFixed(2)} (whole browser ${b.browser.toFixed(2)})`).join(", ")} ms a frame\n`);
console.log('Milliseconds a drawn frame: of the page\'s thread in its main-loop steps, and of every process of the browser.\n');
console.log('| what | latchkey | bare SDL2 | ratio | whole browser: latchkey | bare SDL2 | ratio | goal |');
console.log('|---|---|---|---|---|---|---|---|');
for (const [what, v, goal] of rows)
  console.log(`| ${what} | ${v.perFrame.toFixed(2)} | ${floor.toFixed(2)} | ${(v.perFrame / floor).toFixed(2)}x | ` +
    (v.browser ? `${v.browser.toFixed(2)} | ${floorCpu.toFixed(2)} | ${(v.browser / floorCpu).toFixed(2)}x` : '| |') +
    ` | ${goal}x or less |`);
if (w.all) console.log(`\nslowest step, walk through the first 12 rooms (start-up excluded): ${w.all.slowest.toFixed(1)} ms ` +
  `(in ${w.all.slowestIn}; goal: under 33 ms)`);
if (heap) {
  const r = heap.map((h) => `${mib(h.used)} in use of ${mib(h.memory)}`).join('; ');
  const grow = heap.length > 1 ? `${(heap[1].memory - heap[0].memory) / 1048576 >= 0 ? '+' : ''}${mib(heap[1].memory - heap[0].memory)} MiB memory, ` +
    `${heap[1].used - heap[0].used >= 0 ? '+' : ''}${mib(heap[1].used - heap[0].used)} MiB in use` : 'n/a';
  console.log(`wasm heap after all 71 rooms, each round (MiB): ${r}; second round ${grow} (goal: no growth)`);
}
