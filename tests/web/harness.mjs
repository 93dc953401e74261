// The web build played in headless Chromium: a static server for the site
// on 127.0.0.1, the browser (Debian's chromium, never a download), contexts
// for a phone and a desktop, real touch events at the artwork's own positions
// (asked of the game through window.latchkey.query), and reading the
// progress record straight from the browser's storage.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const root = resolve(new URL('../..', import.meta.url).pathname);

// The site: LK_WEB_SITE, or build-web/site; its page: LK_WEB_PAGE, or the
// one HTML page there.
export const site = resolve(root, process.env.LK_WEB_SITE || join(process.env.LK_WEB_BUILD || 'build-web', 'site'));
export function pageName() {
  if (process.env.LK_WEB_PAGE) return process.env.LK_WEB_PAGE;
  for (const name of ['index.html', 'latchkey.html']) if (existsSync(join(site, name))) return name;
  throw new Error(`no page in ${site}: build it with tools/web (or set LK_WEB_SITE)`);
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.data': 'application/octet-stream',
};

// Serves the site as any static host would: no special headers. `stats`
// counts the requests and bytes sent; with `down` set every request fails.
export function serve(dir = site) {
  const stats = { requests: 0, bytes: 0 };
  let down = false;
  const server = createServer((req, res) => {
    if (down) {
      res.writeHead(503).end();
      return;
    }
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    stats.requests++;
    stats.bytes += body.length;
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Content-Length': body.length, 'Cache-Control': 'no-cache' });
    res.end(body);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => {
    const base = `http://127.0.0.1:${server.address().port}/`;
    ok({ base, stats, set down(v) { down = v; }, close: () => new Promise((done) => {
      server.close(done);
      server.closeAllConnections();
    }) });
  }));
}

// Debian's chromium: LK_CHROMIUM, else found on PATH.
export function chromiumPath() {
  if (process.env.LK_CHROMIUM) return process.env.LK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (Debian: apt-get install chromium), or set LK_CHROMIUM');
}

export async function launch() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    // Sound only after the player's first touch, click or key, as on a phone.
    '--autoplay-policy=user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses to run as root otherwise
  // Playwright gives every launch a fresh user-data-dir of its own.
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// A phone held in landscape (touch, no mouse, a mobile browser), or a desktop.
export const phone = { viewport: { width: 800, height: 480 }, deviceScaleFactor: 1, isMobile: true, hasTouch: true };
export const desktop = { viewport: { width: 800, height: 480 }, deviceScaleFactor: 1 };

export class Game {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
    this.errors = [];
    this.pageErrors = [];
    page.on('pageerror', (e) => this.pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') this.errors.push(m.text()); });
  }

  static async open(context, url) {
    const page = await context.newPage();
    const game = new Game(page, await context.newCDPSession(page));
    if (url) await game.goto(url);
    return game;
  }

  async goto(url) {
    await this.page.goto(url);
    return this.waitScreen('menuScreen');
  }

  // The game's state (window.latchkey.query), with the object `name`.
  query(name = '') {
    return this.page.evaluate((n) => window.latchkey && window.latchkey.query(n), name);
  }

  async waitFor(what, test, timeout = 20000) {
    const until = Date.now() + timeout;
    let last;
    for (;;) {
      last = await this.query(typeof what === 'string' ? what : '').catch(() => null);
      if (last && test(last)) return last;
      if (Date.now() > until)
        throw new Error(`timed out waiting for ${what || 'the game'}: last ${JSON.stringify(last)}; errors: ${this.errors.join(' | ')}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  waitScreen(label, timeout) { return this.waitFor('', (s) => s.screen === label, timeout); }

  // Where a press reaches the object, in page coordinates.
  async at(name) {
    const s = await this.waitFor(name, (q) => q.object && q.object.at);
    return { x: s.object.at[0], y: s.object.at[1] };
  }

  // One finger down and up on the object, as real touch events.
  async touch(name) {
    const p = await this.at(name);
    await this.fingers('touchStart', [p]);
    await this.fingers('touchEnd', []);
  }

  fingers(type, points) {
    return this.cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: points.map((p, i) => ({ x: p.x, y: p.y, id: i + 1, radiusX: 1, radiusY: 1, force: 1 })),
    });
  }

  // Two fingers on the object's point, `from` apart, moved to `to` apart.
  async pinch(name, from, to, steps = 8) {
    const c = await this.at(name);
    const pair = (d) => [{ x: c.x - d / 2, y: c.y }, { x: c.x + d / 2, y: c.y }];
    await this.fingers('touchStart', pair(from).slice(0, 1));
    await this.fingers('touchStart', pair(from));
    for (let i = 1; i <= steps; i++) {
      await this.fingers('touchMove', pair(from + (to - from) * i / steps));
      await new Promise((r) => setTimeout(r, 20));
    }
    await this.fingers('touchEnd', pair(to).slice(0, 1));
    await this.fingers('touchEnd', []);
  }

  // A mouse click on the object (the desktop's finger).
  async click(name) {
    const p = await this.at(name);
    await this.page.mouse.click(p.x, p.y);
  }

  // The menu's Play, then the intro, to stage 1.
  async playIntro(press = (n) => this.touch(n)) {
    await this.waitScreen('menuScreen');
    await press('titlePanel.playBut');
    await this.waitScreen('lefkalv1', 30000);
  }

  // Stage 1, as its end-to-end script solves it: the door opens on the first
  // press and leads to stage 2 on the second.
  async solveStage1(press = (n) => this.touch(n)) {
    await this.waitScreen('lefkalv1');
    await press('uksCH1');
    await this.waitFor('levelCH1', (s) => s.object && s.object.state === 2);
    await press('uksCH1');
    await this.waitScreen('lefkalv2', 30000);
  }

  // A code typed into the menu's field and confirmed; then the stage-select
  // screen, paged to the stage's button, and the stage.
  async openStage(code, stage) {
    await this.waitScreen('menuScreen');
    await this.touch('passField.hotPass');
    await this.page.keyboard.type(code);
    await this.touch('passField.unLocker');
    await this.waitFor('passField.oigeVale', (s) => s.object && s.object.state === 2);
    await this.touch('levButton');
    await this.waitScreen('selectScreen');
    // The strip's pages: forward until the button is on the stage.
    for (let page = 1; ; page++) {
      const b = await this.query(`levels.lv${stage}`);
      const box = await this.page.evaluate(() => Module.canvas.getBoundingClientRect().toJSON());
      const at = b.object && b.object.at;
      if (at && at[0] >= box.left && at[0] < box.right && at[1] >= box.top && at[1] < box.bottom) break;
      if (page >= 3) throw new Error(`stage ${stage}'s button is on no page: ${JSON.stringify(b)}`);
      const x = (await this.query('levels')).object.x;
      await this.touch('nextButton');
      await this.waitFor('levels', (q) => q.object.x !== x);
    }
    await this.touch(`levels.lv${stage}`);
    return this.waitFor('', (s) => s.screen.startsWith('lefkalv') && s.screen !== 'selectScreen');
  }
}

// The progress record as the browser's storage holds it (IDBFS: one
// database for the mount, a file's contents under its path), read from any
// page of the site: { keys, text, record } where record is the parsed
// myData.json (undefined when there is none, null when it is damaged).
export async function storedRecord(page) {
  return page.evaluate(() => new Promise((ok, fail) => {
    const req = indexedDB.open('/libsdl');
    req.onerror = () => fail(req.error);
    req.onupgradeneeded = () => {};
    req.onsuccess = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        ok({ keys: [], record: undefined });
        return;
      }
      const store = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA');
      const all = store.getAllKeys();
      all.onsuccess = () => {
        const keys = all.result.map(String);
        const one = store.get('/libsdl/latchkey/myData.json');
        one.onsuccess = () => {
          db.close();
          const e = one.result;
          const text = e && e.contents ? new TextDecoder().decode(e.contents) : undefined;
          ok({ keys, text });
        };
      };
    };
  })).then((r) => {
    let record;
    try {
      record = r.text === undefined ? undefined : JSON.parse(r.text);
    } catch {
      record = null;  // not a record: damaged
    }
    return { keys: r.keys, text: r.text, record };
  });
}

// Waits until the browser's storage holds a record that passes `test`.
export async function waitStored(page, test, timeout = 10000) {
  const until = Date.now() + timeout;
  for (;;) {
    const stored = await storedRecord(page);
    if (stored.record && test(stored.record)) return stored;
    if (Date.now() > until) throw new Error(`the stored record stayed ${stored.text}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
