// Bundles a page entry (page-entry.ts beside this file unless another is named) into one classic
// script that a suite injects into the main window:
//   node build-page-entry.mjs <output folder> [entry file]
// Vite and the client libraries come from the interface's packages.
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = fileURLToPath(new URL('../../../ui/', import.meta.url));
const uiRequire = createRequire(`${ui}package.json`);
const { build } = await import(pathToFileURL(uiRequire.resolve('vite')).href);
// Runes in `.svelte.ts` modules need the Svelte compiler.
const { svelte } = await import(pathToFileURL(uiRequire.resolve('@sveltejs/vite-plugin-svelte')).href);

await build({
	root: ui,
	configFile: false,
	logLevel: 'warn',
	plugins: [svelte()],
	resolve: { alias: { $lib: `${ui}src/lib` } },
	build: {
		outDir: process.argv[2],
		emptyOutDir: true,
		minify: true,
		lib: { entry: process.argv[3] ?? `${here}page-entry.ts`, formats: ['iife'], name: 'voxquillE2E', fileName: () => 'page-entry.js' }
	}
});
