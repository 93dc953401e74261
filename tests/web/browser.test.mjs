// The web build in headless Chromium, played through real touch events at
// the artwork's own positions: the menu, the intro, stage 1, the record kept
// across a reload and a tab closed while it saves, the pinch and the tilt,
// the phone's rules (back button, page hidden), the frames beside the
// headless desktop's, and the game started and played offline.
//   node --test tests/web/   (tests/web/run installs and runs it)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Game, desktop, launch, pageName, phone, serve, site, storedRecord, waitStored } from './harness.mjs';

let server, browser, url;

before(async () => {
  server = await serve();
  url = server.base + pageName();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function withContext(options, fn) {
  const context = await browser.newContext(options);
  try {
    return await fn(context);
  } finally {
    await context.close();
  }
}

describe('a phone', () => {
  test('the menu shows, Play leads through the intro to stage 1, which is solved by touch', async () => {
    await withContext(phone, async (context) => {
      const started = Date.now();
      const game = await Game.open(context, url);
      console.log(`menu shown ${Date.now() - started} ms after navigation`);
      assert.equal((await game.query()).rate, 30);
      await game.playIntro();
      // The intro ran on the menu first (videoKlipp played to its end).
      await game.solveStage1();
      // Reaching stage 2 saved the record, with the intro seen.
      const stored = await waitStored(game.page, (r) => r.levelsUnlocked === 3);
      assert.equal(stored.record.kasAlgusJubaOlnud, 1);
      assert.deepEqual(game.pageErrors, []);
    });
  });

  test('the progress is there after a reload, and after the tab is closed and opened again', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      await game.playIntro();
      await game.solveStage1();
      await waitStored(game.page, (r) => r.levelsUnlocked === 3);
      for (const again of [() => game.page.reload(), async () => {
        await game.page.close();
        const next = await Game.open(context);
        game.page = next.page;
        game.cdp = next.cdp;
        await game.page.goto(url);
      }]) {
        await again();
        await game.waitScreen('menuScreen');
        // The intro was seen: Play goes to the stage-select screen, where stage 2 is open.
        await game.touch('titlePanel.playBut');
        await game.waitScreen('selectScreen');
        const lv2 = await game.query('levels.lv2');
        assert.equal(lv2.object.state >= 1, true);
        await game.touch('levels.lv2');
        await game.waitScreen('lefkalv2');
      }
    });
  });

  test('a tab closed while the record is saved leaves the old record or the new one, whole', async () => {
    // The save of stage 2's arrival, cut off at a different moment each time.
    const delays = [0, 2, 5, 15, 40];
    const seen = new Set();
    for (const delay of delays) {
      await withContext(phone, async (context) => {
        const game = await Game.open(context, url);
        await game.playIntro();
        await game.touch('uksCH1');
        await game.waitFor('levelCH1', (s) => s.object.state === 2);
        const before = await storedRecord(game.page);
        // The next save starts when stage 2 shows: the tab goes `delay` ms after that.
        await game.page.evaluate(() => {
          const save = Module.latchkeyRecordSaved;
          Module.latchkeyRecordSaved = () => { window.saveStarted = performance.now(); save(); };
        });
        await game.touch('uksCH1');
        await game.page.waitForFunction(() => window.saveStarted !== undefined, null, { polling: 1 });
        if (delay) await new Promise((r) => setTimeout(r, delay));
        // The tab goes at once, as a crash or a killed browser takes it
        // (the answer to Page.crash never comes).
        const gone = new Promise((r) => game.page.once('crash', r));
        game.cdp.send('Page.crash').catch(() => {});
        await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
        await game.page.close().catch(() => {});

        const reader = await context.newPage();
        await reader.goto(server.base + 'manifest.webmanifest');
        const after = await storedRecord(reader);
        assert.ok(after.keys.every((k) => !/tmp|\.bad/.test(k)), `no stray files: ${after.keys}`);
        assert.ok(after.text === before.text || after.record.levelsUnlocked === 3,
          `old ${before.text} or new record, found ${after.text}`);
        seen.add(after.text === before.text ? 'old' : 'new');
        // And the game starts on it.
        await reader.close();
        const again = await Game.open(context, url);
        await again.waitScreen('menuScreen');
        assert.deepEqual(again.errors.filter((e) => /damaged|not saved/.test(e)), []);
      });
    }
    console.log(`tab closed during a save: ${[...seen].join(' and ')} record found`);
  });

  test('a save the browser refuses is reported on the page', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      await game.playIntro();
      await game.touch('uksCH1');
      await game.waitFor('levelCH1', (s) => s.object.state === 2);
      await waitStored(game.page, () => true);
      // The browser's storage goes away under the game (as when the player clears it).
      await game.page.evaluate(() => { for (const db of Object.values(IDBFS.dbs)) db.close(); });
      await game.touch('uksCH1');
      await game.waitScreen('lefkalv2', 30000);
      await game.page.waitForSelector('#notice:not([hidden])', { timeout: 10000 });
      assert.match(await game.page.textContent('#notice'), /could not be saved/);
      assert.ok(game.errors.some((e) => /could not be saved/.test(e)), game.errors.join(' | '));
    });
  });

  test('a damaged record is kept aside and the game starts from the start', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      await game.page.evaluate(() => new Promise((ok) => {
        Module.FS.writeFile('/libsdl/latchkey/myData.json', '{"levelsUnlocked": 3');
        Module.FS.syncfs(false, ok);
      }));
      await game.page.reload();
      await game.waitScreen('menuScreen');
      let stored;
      for (let i = 0; i < 100; i++) {
        stored = await storedRecord(game.page);
        if (stored.keys.includes('/libsdl/latchkey/myData.bad') && stored.record) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.ok(stored.keys.includes('/libsdl/latchkey/myData.bad'), `kept aside: ${stored.keys}`);
      assert.equal(stored.record.levelsUnlocked, undefined);
      await game.playIntro();  // the intro again: the game starts from the start
    });
  });

  test('two fingers pinch the painting of stage 42', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      assert.equal(await game.openStage('turnip', 42).then((s) => s.screen), 'lefkalv42');
      const before = (await game.query('leCH41')).object;
      assert.equal(before.scaleX, 1);
      await game.pinch('leCH41', 300, 150);
      const after = await game.waitFor('leCH41', (s) => s.object.scaleX < 0.9);
      console.log(`pinch from 300 to 150 px: painting scale ${after.object.scaleX}`);
    });
  });

  test('a tilt of the phone, as device motion, rolls the ball of stage 7', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      assert.equal(await game.openStage('walnut', 7).then((s) => s.screen), 'lefkalv7');
      const x0 = (await game.query('pall')).object.x;
      // The left edge lowered (x reading +1 g on the landscape axes, as the
      // stage's script holds it), turned to the device's own axes.
      await tilt(game, { x: 9.80665, y: 0, z: 0 });
      await game.waitFor('pall', (s) => s.object.x < x0 - 100);
      await game.waitFor('switch1', (s) => s.object.state === 2);
      // Then the right edge: over to switch 2, and with both bulbs lit the door opens.
      await tilt(game, { x: -9.80665, y: 0, z: 0 });
      await game.waitFor('pall', (s) => s.object.x > x0 + 100);
      await game.waitFor('switch2', (s) => s.object.state === 2);
      await game.waitFor('valgus', (s) => s.object.state === 4);
    });
  });
});

// Device motion with gravity along the landscape axes `a` (m/s^2), given
// to the page as the device's own axes for the screen's current turn.
async function tilt(game, a) {
  await game.page.evaluate((a) => {
    const turns = ((Math.round((screen.orientation ? screen.orientation.angle : 0) / 90) % 4) + 4) % 4;
    // The inverse of the game's turn of a reading (phoneReading).
    const v = [{ x: a.x, y: a.y }, { x: a.y, y: -a.x }, { x: -a.x, y: -a.y }, { x: -a.y, y: a.x }][turns];
    window.dispatchEvent(new DeviceMotionEvent('devicemotion', {
      accelerationIncludingGravity: { x: v.x, y: v.y, z: a.z }, interval: 16,
    }));
  }, a);
}

describe('the phone\'s rules and the desktop\'s', () => {
  test('a phone: the back button is the back key, the page hidden and shown the game sent away and back', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      assert.equal(await game.page.evaluate(() => window.latchkey.phone), true);
      // Sound held back (as a phone's browser does until the first touch, or
      // after a call) is let out by the next touch.
      await game.page.waitForFunction(() => Module.SDL2 && Module.SDL2.audioContext);
      await game.page.evaluate(() => Module.SDL2.audioContext.suspend());
      await game.playIntro();
      await game.page.waitForFunction(() => Module.SDL2.audioContext.state === 'running', null, { timeout: 5000 });
      // Back is consumed on every screen: still in stage 1, the page still here.
      await game.page.goBack({ timeout: 2000 }).catch(() => null);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(game.page.url(), url);
      assert.equal((await game.query()).screen, 'lefkalv1');
      await game.page.goBack({ timeout: 2000 }).catch(() => null);
      assert.equal(game.page.url(), url);
      await hide(game, true);
      await game.waitFor('', (s) => s.rate === 1);
      await hide(game, false);
      await game.waitFor('', (s) => s.rate === 30);
    });
  });

  test('a desktop browser: the mouse is the finger, and back and hiding are the browser\'s own', async () => {
    await withContext(desktop, async (context) => {
      const game = await Game.open(context, url);
      assert.equal(await game.page.evaluate(() => window.latchkey.phone), false);
      await game.playIntro((n) => game.click(n));
      await game.solveStage1((n) => game.click(n));
      await hide(game, true);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal((await game.query()).rate, 30);
      await hide(game, false);
      await game.page.goBack();
      assert.notEqual(game.page.url(), url);
    });
  });
});

// The page hidden or shown, as the browser reports it when the tab is left
// or the phone's screen goes off.
async function hide(game, hidden) {
  await game.page.evaluate((hidden) => {
    Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
    Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// The headless desktop's screenshots (the script runner's `screenshot`), from
// the desktop build: LK_DESKTOP_BIN, or a build beside this one.
function desktopProgram() {
  if (process.env.LK_DESKTOP_BIN) return process.env.LK_DESKTOP_BIN;
  const root = resolve(new URL('../..', import.meta.url).pathname);
  return ['build-test', 'build', 'build-host'].map((d) => join(root, d, 'latchkey')).find((f) => existsSync(f));
}

describe('the frames', () => {
  test('the menu and stage 1 look as the headless desktop draws them', async (t) => {
    const program = desktopProgram();
    if (!program) {
      t.skip('no desktop build to compare with (LK_DESKTOP_BIN)');
      return;
    }
    const dir = mkdtempSync(join(tmpdir(), 'lk-web-shots-'));
    try {
      const script = join(dir, 'shots.lks');
      writeFileSync(script, `tick\nscreenshot ${dir}/menu.png\ngoto lefkalv1\npress uksCH1\nscreenshot ${dir}/stage1.png\n`);
      execFileSync(program, ['--script', script], {
        env: { ...process.env, SDL_AUDIODRIVER: 'dummy', SDL_VIDEODRIVER: 'offscreen' }, stdio: 'pipe',
      });
      // Tall enough that the stage is drawn at its own size above the banner's strip.
      await withContext({ ...desktop, viewport: { width: 800, height: 560 } }, async (context) => {
        const game = await Game.open(context, url);
        console.log(`the stage on the page: ${JSON.stringify((await game.query()).stage)}`);
        const menu = await compare(game, join(dir, 'menu.png'));
        await game.playIntro((n) => game.click(n));
        await game.click('uksCH1');
        await game.waitFor('levelCH1', (s) => s.object.state === 2);
        await new Promise((r) => setTimeout(r, 500));  // the door's sound and redraw settle
        const stage1 = await compare(game, join(dir, 'stage1.png'));
        for (const [name, d] of [['menu', menu], ['stage 1', stage1]]) {
          console.log(`${name}: mean difference ${d.mean.toFixed(2)} of 255 a channel, ` +
            `${(100 * d.close).toFixed(2)}% of pixels within 24 on every channel (${d.width}x${d.height})`);
          assert.ok(d.mean < 4 && d.close > 0.95, `${name} differs: ${JSON.stringify(d)}`);
        }
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

// The stage as the page shows it, scaled to the size of the desktop's
// screenshot, beside that screenshot: the mean absolute difference of a
// channel, and the share of pixels whose every channel lies within 24.
async function compare(game, png) {
  const state = await game.query();
  const shot = await game.page.screenshot({ type: 'png' });
  const desk = readFileSync(png);
  return game.page.evaluate(async ({ shot, desk, stage }) => {
    const load = async (b64) => createImageBitmap(await (await fetch('data:image/png;base64,' + b64)).blob());
    const [page, want] = [await load(shot), await load(desk)];
    const w = want.width, h = want.height;
    const pixels = (img, sx, sy, sw, sh) => {
      const c = new OffscreenCanvas(w, h);
      const g = c.getContext('2d');
      g.imageSmoothingQuality = 'high';
      g.drawImage(img, sx, sy, sw, sh, 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    };
    const [left, top, scale] = stage;
    const a = pixels(page, left, top, 800 * scale, 480 * scale), b = pixels(want, 0, 0, w, h);
    let sum = 0, close = 0;
    for (let i = 0; i < a.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a[i + c] - b[i + c]);
        sum += d;
        worst = Math.max(worst, d);
      }
      if (worst <= 24) close++;
    }
    return { mean: sum / (w * h * 3), close: close / (w * h), width: w, height: h };
  }, { shot: shot.toString('base64'), desk: desk.toString('base64'), stage: state.stage });
}

describe('offline', () => {
  test('once loaded, the game starts and stage 1 plays with the network off', async () => {
    await withContext(phone, async (context) => {
      const game = await Game.open(context, url);
      await game.page.evaluate(() => navigator.serviceWorker.ready.then(() => new Promise((ok) => {
        if (navigator.serviceWorker.controller) ok();
        else navigator.serviceWorker.addEventListener('controllerchange', ok);
      })));
      // The art of the page's scale kept too, once the first frame is up.
      await game.page.waitForFunction(() => window.latchkey.offline.ready || window.latchkey.offline.failed, null,
        { timeout: 60000 });
      assert.equal(await game.page.evaluate(() => window.latchkey.offline.failed), '');
      // The browser offline, and the server down besides.
      await context.setOffline(true);
      server.down = true;
      try {
        await game.page.reload();
        await game.waitScreen('menuScreen');
        await game.playIntro();
        await game.solveStage1();
      } finally {
        server.down = false;
      }
    });
  });
});

describe('a new version', () => {
  test('replaces the kept files once the pages of the old one are closed, never mixing the two', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'lk-web-site-'));
    const own = await serve(dir);
    try {
      cpSync(site, dir, { recursive: true });
      const page = own.base + pageName();
      await withContext(phone, async (context) => {
        const game = await Game.open(context, page);
        const controlled = () => game.page.evaluate(() => navigator.serviceWorker.ready.then(() => new Promise((ok) => {
          if (navigator.serviceWorker.controller) ok();
          else navigator.serviceWorker.addEventListener('controllerchange', ok);
        })));
        await controlled();
        const kept = () => game.page.evaluate(async () => {
          const keys = (await caches.keys()).filter((k) => k.startsWith('latchkey-'));
          const page = await (await fetch(location.href)).text();
          return { keys, marked: page.includes('<!-- the next version -->') };
        });
        const old = await kept();
        assert.equal(old.keys.length, 1);
        // The next version: its page changed, the worker's list written again.
        appendFileSync(join(dir, pageName()), '<!-- the next version -->\n');
        execFileSync(process.execPath, [resolve(new URL('../../web/site.mjs', import.meta.url).pathname), dir, pageName()]);
        await game.page.reload();
        await game.waitScreen('menuScreen');
        await game.page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()
          .then(() => new Promise((ok) => {
            const check = () => (r.waiting ? ok() : setTimeout(check, 100));
            check();
          }))));
        // The page that started with the old version still gets the old files.
        assert.deepEqual((await kept()).marked, false);
        await game.page.close();
        const next = await Game.open(context, page);
        game.page = next.page;
        await game.waitFor('', (s) => s.screen === 'menuScreen');
        await controlled();
        // The waiting worker takes over once no page of the old one is left
        // (at the latest, the page opened next is from it after a reload).
        let now;
        for (let i = 0; i < 20; i++) {
          now = await kept();
          if (now.marked && now.keys.length === 1) break;
          await new Promise((r) => setTimeout(r, 250));
          if (i % 4 === 3) await game.page.reload();
        }
        assert.equal(now.marked, true, 'the next version is served');
        assert.equal(now.keys.length, 1, `the old version's files are gone: ${now.keys}`);
        assert.notEqual(now.keys[0], old.keys[0]);
      });
    } finally {
      await own.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
