// Fails when the folders of src/lib import each other in a circle. A folder-level edge is any
// import from a file under lib/A/ to a file under lib/B/ (A ≠ B), type-only imports included,
// so a cycle of folders shows even where the files themselves never form one.
//
// The composition root lib/app/ may import every folder. Of the other folders only screens
// (`.svelte` components, the leaves of the graph) may import it; a logic file that does fails the
// check. Those screen edges are left out of the folder graph, since nothing imports a screen back
// except another screen or a route.
//   node scripts/check-folder-cycles.mjs [--graph]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const lib = resolve(fileURLToPath(new URL('../src/lib', import.meta.url)));
const sources = /\.(ts|js|svelte)$/;

function walk(dir) {
	return readdirSync(dir).flatMap((name) => {
		const path = join(dir, name);
		return statSync(path).isDirectory() ? walk(path) : sources.test(name) ? [path] : [];
	});
}

// Static imports and re-exports (including `import type`), side-effect imports and dynamic imports.
const specifiers = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])([^'"]+)\1/g;

/** The top folder of lib a file belongs to ('.' for files directly in lib). */
function folderOf(path) {
	const rel = relative(lib, path);
	return rel.includes(sep) ? rel.split(sep)[0] : '.';
}

function target(file, spec) {
	let path;
	if (spec === '$lib' || spec.startsWith('$lib/')) path = join(lib, spec.slice(5));
	else if (spec.startsWith('.')) path = resolve(dirname(file), spec);
	else return null; // a package or a framework module
	// A folder import means the folder's index module.
	return existsSync(path) && statSync(path).isDirectory() ? join(path, 'index.ts') : path;
}

const ROOT = 'app';
const edges = new Map(); // folder -> Map(folder -> example "file → specifier")
const rootImports = []; // logic files outside the root that import it
for (const file of walk(lib)) {
	const from = folderOf(file);
	const text = readFileSync(file, 'utf8');
	for (const [, , spec] of text.matchAll(specifiers)) {
		const to = target(file, spec);
		if (to === null || relative(lib, to).startsWith('..')) continue;
		const toFolder = folderOf(to);
		if (toFolder === from) continue;
		if (toFolder === ROOT) {
			if (!file.endsWith('.svelte')) rootImports.push(`${relative(lib, file)} → ${spec}`);
			continue;
		}
		if (!edges.has(from)) edges.set(from, new Map());
		const out = edges.get(from);
		if (!out.has(toFolder)) out.set(toFolder, `${relative(lib, file)} → ${spec}`);
	}
}

// Tarjan's strongly connected components: every component with more than one folder is a cycle.
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const cycles = [];
let counter = 0;
function connect(v) {
	index.set(v, counter);
	low.set(v, counter++);
	stack.push(v);
	onStack.add(v);
	for (const w of edges.get(v)?.keys() ?? []) {
		if (!index.has(w)) {
			connect(w);
			low.set(v, Math.min(low.get(v), low.get(w)));
		} else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
	}
	if (low.get(v) === index.get(v)) {
		const component = [];
		let w;
		do {
			w = stack.pop();
			onStack.delete(w);
			component.push(w);
		} while (w !== v);
		if (component.length > 1) cycles.push(component.sort());
	}
}
const folders = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])])].sort();
for (const f of folders) if (!index.has(f)) connect(f);

if (process.argv.includes('--graph')) {
	for (const f of folders) console.log(`${f} → ${[...(edges.get(f)?.keys() ?? [])].sort().join(', ')}`);
}
for (const line of rootImports) console.error(`logic file imports the composition root: ${line}`);
if (cycles.length === 0 && rootImports.length === 0) {
	console.log(`folder cycles: none among ${folders.length} folders of src/lib`);
	process.exit(0);
}
for (const component of cycles) {
	console.error(`folder cycle: ${component.join(', ')}`);
	for (const from of component)
		for (const [to, example] of edges.get(from) ?? [])
			if (component.includes(to)) console.error(`  ${from} → ${to}  (${example})`);
}
process.exit(1);
