// The page's side of the game in a browser (browser_input.cpp is the game's
// side). Before the game starts, the folder of the game's own files is
// mounted on the browser's storage (IndexedDB) and read back; after each save
// of the progress record the folder is copied there again, in one IndexedDB
// transaction, so that a reader finds the old record or the new one whole.
// Beside that: whether this is a phone or tablet, the motion sensors, the
// back button while the game traps the back key, the page hidden and shown,
// sound let out on the first touch, and the full-screen button.
if (typeof window === 'object' && typeof document === 'object') (function () {
  'use strict';

  // SDL's folder for the game's own files (SDL_GetPrefPath on the web): the
  // progress record lives below it.
  var DATA = '/libsdl';

  // A line on the page, and on the console, for what the player must know.
  function notice(text, error) {
    if (error !== undefined) console.error('latchkey: ' + text + ':', error);
    var el = document.getElementById('notice');
    if (!el) return;
    el.textContent = text;
    el.hidden = !text;
  }

  // ---- the progress record ----------------------------------------------------------
  var storage = { loaded: false, syncing: false, again: false, failed: '' };

  function saved(err) {
    storage.syncing = false;
    if (err) {
      storage.failed = String(err && err.message || err);
      notice('Progress could not be saved in this browser.', err);
    } else if (storage.failed) {
      storage.failed = '';
      notice('');
    }
    if (storage.again) {
      storage.again = false;
      save();
    }
  }

  // One copy at a time: a save asked for while one runs follows it, so an
  // older copy never lands after a newer one.
  function save() {
    if (!storage.loaded) return;  // never over a record that could not be read
    if (storage.syncing) {
      storage.again = true;
      return;
    }
    storage.syncing = true;
    try {
      FS.syncfs(false, saved);
    } catch (e) {
      saved(e);
    }
  }
  Module.latchkeyRecordSaved = save;

  Module.preRun = [].concat(Module.preRun || []);
  Module.preRun.push(function () {
    // A measuring page (bench/web_bench.mjs) sets the desktop's measuring
    // settings (LATCHKEY_BENCH_*) as the environment, and times each frame.
    var bench = window.latchkeyBench;
    if (bench) {
      for (var k in bench.env) ENV[k] = String(bench.env[k]);
      bench.attach(Module);
    }
    try {
      FS.mkdir(DATA);
      FS.mount(IDBFS, {}, DATA);
    } catch (e) {
      notice('This browser keeps no progress: it will be lost when the page closes.', e);
      return;
    }
    addRunDependency('latchkey-record');
    FS.syncfs(true, function (err) {
      if (err) {
        // The game starts from the start and saves nothing over what the
        // browser holds, which may well be whole.
        notice('The saved progress could not be read; this session\'s progress will not be saved.', err);
      } else {
        storage.loaded = true;
      }
      removeRunDependency('latchkey-record');
    });
  });

  // ---- phone or desktop -------------------------------------------------------------
  // A phone or tablet: the browser says it is a mobile device, or its main
  // pointer is a finger (coarse, no hover) on a touch screen. A laptop with a
  // touch screen has a mouse or a touchpad for its main pointer: a desktop.
  var phone = (function () {
    var ua = navigator.userAgentData;
    if (ua && ua.mobile) return true;
    var mq = function (q) { return window.matchMedia && window.matchMedia(q).matches; };
    return mq('(pointer: coarse)') && !mq('(hover: hover)') && (navigator.maxTouchPoints || 0) > 0;
  })();
  document.documentElement.classList.toggle('phone', phone);

  // ---- motion sensors ---------------------------------------------------------------
  // The reading with gravity (m/s^2 on the device's natural axes, as
  // devicemotion gives it); where only the orientation is reported, gravity
  // is worked out from it (no shake then).
  var G = 9.80665;
  var reading = null, motionSeen = 0;

  function turns() {
    var angle = screen.orientation ? screen.orientation.angle : (window.orientation || 0);
    return (((Math.round(angle / 90) % 4) + 4) % 4);
  }

  function onMotion(e) {
    var a = e.accelerationIncludingGravity;
    if (!a || a.x == null || a.y == null || a.z == null) return;
    reading = { x: a.x, y: a.y, z: a.z };
    motionSeen = performance.now();
  }

  function onOrientation(e) {
    if (e.beta == null || e.gamma == null) return;
    if (motionSeen && performance.now() - motionSeen < 1000) return;  // devicemotion speaks for itself
    var b = e.beta * Math.PI / 180, g = e.gamma * Math.PI / 180;
    reading = { x: -G * Math.cos(b) * Math.sin(g), y: G * Math.sin(b), z: G * Math.cos(b) * Math.cos(g) };
  }

  var listening = false;
  function listen() {
    if (listening) return;
    listening = true;
    window.addEventListener('devicemotion', onMotion);
    window.addEventListener('deviceorientation', onOrientation);
  }

  // Where the browser asks the player first, it does so on a tap.
  var askMotion = typeof DeviceMotionEvent !== 'undefined' && typeof DeviceMotionEvent.requestPermission === 'function';
  if (!askMotion) listen();

  // ---- the back button ----------------------------------------------------------------
  // While the game traps the back key, one history entry is kept pushed, and
  // going back from it is the back key.
  var trapped = false;
  function trapBack(on) {
    if (on === trapped) return;
    trapped = on;
    if (on && !(history.state && history.state.latchkey)) history.pushState({ latchkey: true }, '');
  }
  window.addEventListener('popstate', function () {
    if (!trapped) return;
    history.pushState({ latchkey: true }, '');
    if (Module._lk_page_back) Module._lk_page_back();
  });

  // ---- hidden and shown ---------------------------------------------------------------
  document.addEventListener('visibilitychange', function () {
    if (Module._lk_page_hidden) Module._lk_page_hidden(document.visibilityState === 'hidden' ? 1 : 0);
  });

  // ---- the first touch --------------------------------------------------------------
  // Browsers let sound out only after the player's first touch, click or key.
  function firstTouch() {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state !== 'running') sdl.audioContext.resume();
    if (askMotion && !listening) {
      DeviceMotionEvent.requestPermission().then(function (answer) {
        if (answer === 'granted') listen();
      }, function (e) { console.error('latchkey: no motion sensors:', e); });
      askMotion = false;
    }
  }
  ['touchend', 'pointerup', 'click', 'keydown'].forEach(function (type) {
    window.addEventListener(type, firstTouch, true);
  });

  // ---- full screen ------------------------------------------------------------------
  function fullScreen() {
    var el = document.documentElement;
    var done = document.fullscreenElement ? document.exitFullscreen() :
      (el.requestFullscreen ? el.requestFullscreen({ navigationUI: 'hide' }) : Promise.reject(new Error('no full screen')));
    done.then(function () {
      // A phone turns to landscape where the browser lets a page say so.
      if (document.fullscreenElement && screen.orientation && screen.orientation.lock)
        return screen.orientation.lock('landscape').catch(function () {});
    }).catch(function (e) { console.error('latchkey: full screen:', e); });
  }
  document.addEventListener('DOMContentLoaded', function () {
    var button = document.getElementById('fullscreen');
    if (button) {
      button.hidden = !(document.fullscreenEnabled || document.webkitFullscreenEnabled);
      button.addEventListener('click', fullScreen);
    }
  });

  // ---- offline --------------------------------------------------------------------
  // Once the first frame is up (so that nothing it needs waits behind the
  // copy), the offline copy (web/sw.js) is set up and asked to keep the art
  // of the scale this page shows; `offline` says when it has.
  var offline = { ready: false, failed: '' };
  var asked = false;
  function keepArt() {
    if (asked || !('serviceWorker' in navigator) || location.protocol === 'file:') return;
    asked = true;
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      offline.failed = String(e);
      console.error('latchkey: no offline copy:', e);
    });
    navigator.serviceWorker.addEventListener('message', function (e) {
      if (e.data && e.data.kept) offline.ready = true;
      if (e.data && e.data.failed) {
        offline.failed = e.data.failed;
        console.error('latchkey: the game is not kept for playing offline:', e.data.failed);
      }
    });
    navigator.serviceWorker.ready.then(function (reg) {
      var art = Module.latchkeyArt;
      var prefix = 'art/b' + (art ? art.bucket : 0) + '/';
      (navigator.serviceWorker.controller || reg.active).postMessage({ keep: prefix });
    });
  }

  // ---- for the game (browser_input.cpp) and the page's tests ----------------------------
  Module.latchkeyPage = {
    isPhone: function () { return phone ? 1 : 0; },
    hasMotion: function () { return reading ? 1 : 0; },
    motion: function () { return reading && { x: reading.x, y: reading.y, z: reading.z, turns: turns() }; },
    trapBack: trapBack,
    drawn: keepArt,
    // The name being asked about, as UTF-8 into memory at `at` (at most `room` bytes).
    asked: function (at, room) {
      var bytes = new TextEncoder().encode(asked).subarray(0, room - 1);
      HEAPU8.set(bytes, at);
      HEAPU8[at + bytes.length] = 0;
    },
  };

  // What the last frame showed (browser_input.cpp, lk_page_query): read only.
  var asked = '';
  window.latchkey = {
    query: function (name) {
      if (!Module._lk_page_query) return null;
      asked = String(name || '');
      var at = Module._lk_page_query(), end = at;
      while (HEAPU8[end]) ++end;
      var state = JSON.parse(new TextDecoder().decode(HEAPU8.subarray(at, end)));
      if (state && state.object && state.object.at) {
        var r = Module.canvas.getBoundingClientRect();
        state.object.at = [r.left + state.object.at[0], r.top + state.object.at[1]];
      }
      return state;
    },
    storage: storage,
    offline: offline,
    phone: phone,
  };
})();
