// The scripts the home page loads before its first paint: the static-import closure of the app
// entry, the client start-up, the root and (shell)/(app) layouts and the home page, read from the
// interface build's Vite manifest. Prints the largest chunks and the sums (raw and gzip), and the
// size of all scripts for scale. Prints figures; never fails on size.
//
//   node bench/startup/home_scripts.mjs [SvelteKit work folder] [build output] [chunks to list]
// (defaults: the program build's build/ui/svelte-kit and build/ui/build)
import { readFileSync, statSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const kit = process.argv[2] ?? `${root}/build/ui/svelte-kit`;
const out = process.argv[3] ?? `${root}/build/ui/build`;
const list = Number(process.argv[4] ?? 8);

const manifest = JSON.parse(readFileSync(`${kit}/output/client/.vite/manifest.json`, 'utf8'));
const keyOf = (suffix) => {
	const key = Object.keys(manifest).find((k) => k.endsWith(suffix));
	if (!key) throw new Error(`no ${suffix} in the manifest`);
	return key;
};
// The home route's layouts and page, as the router lists them: "/(shell)/(app)": [page, [layouts]].
const app = readFileSync(`${kit}/generated/client-optimized/app.js`, 'utf8');
const route = app.match(/"\/\(shell\)\/\(app\)":\s*\[(\d+),\s*\[([\d,\s]*)\]/);
if (!route) throw new Error('no home route in the router table');
const nodes = [0, Number(route[1]), ...route[2].split(',').map(Number)];

const seen = new Set();
const walk = (key) => {
	if (seen.has(key)) return;
	seen.add(key);
	for (const next of manifest[key].imports ?? []) walk(next);
};
[keyOf('client-optimized/app.js'), keyOf('client/entry.js'), ...nodes.map((n) => keyOf(`client-optimized/nodes/${n}.js`))].forEach(walk);

let raw = 0;
let gzip = 0;
const rows = [];
for (const key of seen) {
	const bytes = readFileSync(`${out}/${manifest[key].file}`);
	raw += bytes.length;
	gzip += gzipSync(bytes).length;
	rows.push([bytes.length, manifest[key].file]);
}
rows.sort((a, b) => b[0] - a[0]);
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
for (const [size, file] of rows.slice(0, list)) console.log(`${kib(size).padStart(11)}  ${file}`);
let all = 0;
for (const entry of Object.values(manifest)) if (entry.file.endsWith('.js')) all += statSync(`${out}/${entry.file}`).size;
console.log(`home page before first paint (nodes ${nodes.join(', ')}): ${seen.size} scripts, ${kib(raw)} (${kib(gzip)} gzip); all scripts ${kib(all)}`);
