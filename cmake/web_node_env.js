// The game built for node (the web build's tests) sees the environment it
// was started in, as the desktop program does (LATCHKEY_ASSETS and the like).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var k in process.env) ENV[k] = process.env[k];
});
