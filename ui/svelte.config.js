import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

// Several build directories may build the interface at the same time; each passes its own output
// and SvelteKit working folders so they never overwrite each other.
const out = process.env.VOXQUILL_UI_OUT || 'build';
const kitDir = process.env.VOXQUILL_UI_KIT_DIR || '.svelte-kit';

// The inline scripts of the page template (the theme applied before the first paint) run under
// the policy by their hashes, as SvelteKit's own start-up script does.
const templateScriptHashes = [
	...readFileSync(new URL('./src/app.html', import.meta.url), 'utf8').matchAll(/<script>([\s\S]*?)<\/script>/g)
].map(([, body]) => /** @type {const} */ (`sha256-${createHash('sha256').update(body).digest('base64')}`));

// Every window loads the same page: scripts come only from the program itself, so markup that
// reaches a page (a transcript, a file name, an error text) can never run as script there.
// WebAssembly runs the voice detector; sound cues play from data: and blob: URLs; recordings are
// read from the app's file and upload schemes; the cloud and self-hosted services the user
// configures may be on any http or https address.
/** @type {import('@sveltejs/kit').CspDirectives} */
const directives = {
	'default-src': ['self'],
	'script-src': ['self', 'wasm-unsafe-eval', ...templateScriptHashes],
	'worker-src': ['self'],
	'style-src': ['self', 'unsafe-inline'],
	'img-src': ['self', 'data:', 'blob:', 'voxquill-asset:'],
	'media-src': ['self', 'data:', 'blob:', 'voxquill-asset:'],
	'font-src': ['self', 'data:'],
	'connect-src': ['self', 'voxquill:', 'voxquill-asset:', 'voxquill-upload:', 'data:', 'blob:', 'https:', 'http:'],
	'object-src': ['none'],
	'base-uri': ['self'],
	'form-action': ['self']
};

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		outDir: kitDir,
		// Test-only helpers live outside src/lib so none of them can ship in the build.
		alias: { $test: 'test-support' },
		csp: { mode: 'hash', directives }
	}
};

export default config;
