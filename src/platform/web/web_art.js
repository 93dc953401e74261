// The game's files on the page, fetched in packs (cmake/web_pack.py): the
// pictures of one scale only, chosen at start from the screen; the first
// pack (the menu) before the game starts; then each room's pack when the game
// asks for it (with the packs holding pictures it shares with other rooms),
// and the next one's while that room plays. Nothing waits: a
// room whose pack has not come yet is held back by the game (web_main.cpp)
// until it has.
(function () {
  // The stage's size on this screen in device pixels, against 800 x 480:
  // the baked step nearest it (0: 1x, 4: 2x), or ?art=1x / ?art=2x.
  function chooseBucket(buckets) {
    var asked = /[?&]art=(\d)x/.exec(location.search);
    var scale = asked ? Number(asked[1])
      : Math.min(window.innerWidth / 800, window.innerHeight / 480) * (window.devicePixelRatio || 1);
    var step = 4 * Math.log2(Math.max(scale, 0.01));
    var best = buckets[0];
    buckets.forEach(function (b) { if (Math.abs(b - step) < Math.abs(best - step)) best = b; });
    return best;
  }

  var art = Module.latchkeyArt = {
    bucket: chooseBucket([0, 4]),
    packs: [],         // the index: name, bytes, art (drawings), files
    packOf: {},        // drawing -> index in packs
    state: [],         // per pack: undefined, 'queued', 'loading', 'in'
    queue: [],         // packs waiting to be fetched, first first
    loading: false,
    bytes: 0,          // fetched so far
    // Whether a drawing (its baked files with it) is on the page's disk;
    // asked for, it is fetched first, and the pack after it next.
    want: function (drawing) {
      var i = art.packOf[drawing];
      if (i === undefined) return true;  // not in any pack: the game says what is missing
      if (art.has(i)) {
        art.need(i + 1);
        art.showWaiting(false);
        return true;
      }
      art.need(i, true);
      art.showWaiting(true);
      return false;
    },
    // Pack i and those holding pages it shares with other drawings.
    has: function (i) {
      return [i].concat(art.packs[i].needs).every(function (k) { return art.state[k] === 'in'; });
    },
    need: function (i, now) {
      if (i >= art.packs.length) return;
      var all = [i].concat(art.packs[i].needs);
      if (now) for (var n = all.length - 1; n >= 0; n--) art.ahead(all[n], true);
      else all.forEach(function (k) { art.ahead(k); });
    },
    waiting: false,
    showWaiting: function (on) {
      if (on === art.waiting) return;
      art.waiting = on;
      if (Module.setStatus) Module.setStatus(on ? 'Fetching the room\u2026' : '');
    },
    // Whether a file (under /share/latchkey) is in any pack.
    lists: function (path) { return art.listed.has(path); },
    listed: new Set(),
    // Queues pack i (first in line when `now`).
    ahead: function (i, now) {
      if (i >= art.packs.length || art.state[i] === 'in' || art.state[i] === 'loading') return;
      var at = art.queue.indexOf(i);
      if (at >= 0) art.queue.splice(at, 1);
      if (now) art.queue.unshift(i);
      else art.queue.push(i);
      art.state[i] = 'queued';
      art.next();
    },
    next: function () {
      if (art.loading || !art.queue.length) return;
      var i = art.queue.shift();
      art.loading = true;
      art.state[i] = 'loading';
      art.fetchPack(i).then(function () {
        art.loading = false;
        art.next();
      }, function (e) {
        // Tried again when next asked for.
        console.error('latchkey: cannot fetch ' + art.packs[i].name + ': ' + e);
        art.state[i] = undefined;
        art.loading = false;
        setTimeout(art.next, 1000);
      });
    },
    fetchPack: function (i) {
      var p = art.packs[i];
      return fetch('art/b' + art.bucket + '/' + p.name + '.data').then(function (r) {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      }).then(function (buf) {
        if (buf.byteLength !== p.bytes) throw new Error('cut short');
        var all = new Uint8Array(buf);
        p.files.forEach(function (f) {
          var path = '/share/latchkey/' + f[0];
          FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
          FS.writeFile(path, all.subarray(f[1], f[1] + f[2]));
        });
        art.bytes += buf.byteLength;
        art.state[i] = 'in';
      });
    },
  };

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    addRunDependency('latchkey-art');
    fetch('art/b' + art.bucket + '.json').then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (index) {
      art.packs = index.packs;
      art.packs.forEach(function (p, i) {
        p.art.forEach(function (d) { art.packOf[d] = i; });
        p.files.forEach(function (f) { art.listed.add(f[0]); });
      });
      return art.fetchPack(0);
    }).then(function () {
      removeRunDependency('latchkey-art');
      // The end screen and the first room while the menu shows.
      art.ahead(1);
      art.need(2);
    }).catch(function (e) {
      if (Module.onAbort) Module.onAbort('the game\'s files cannot be fetched (' + e + ')');
      console.error('latchkey: the game\'s files cannot be fetched: ' + e);
    });
  });
})();
