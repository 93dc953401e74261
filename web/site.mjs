// Build step: finishes the web build's folder of static files. Copies the
// web app manifest (starting at the game's page) and the icon beside the
// page, and writes the service worker with the list of every file there and a
// version made from their contents.
//   node web/site.mjs SITE_DIR PAGE_NAME
import { createHash } from 'node:crypto';
import { copyFileSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const [site, page] = process.argv.slice(2);
if (!site || !page) {
  console.error('usage: node web/site.mjs SITE_DIR PAGE_NAME');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');

writeFileSync(join(site, 'manifest.webmanifest'),
  readFileSync(join(here, 'manifest.webmanifest'), 'utf8').replace('@START@', page));
copyFileSync(join(root, 'assets', 'icon.svg'), join(site, 'icon.svg'));

function walk(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}
const files = walk(site).filter((p) => relative(site, p) !== 'sw.js');
const hash = createHash('sha256');
for (const f of files) hash.update(relative(site, f)).update('\0').update(readFileSync(f));
const list = files.map((f) => relative(site, f).split('\\').join('/'));
if (page === 'index.html') list.unshift('./');
writeFileSync(join(site, 'sw.js'), readFileSync(join(here, 'sw.js'), 'utf8')
  .replace('@VERSION@', hash.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(list, null, 2)));
console.log(`site: ${files.length} files kept for offline play`);
