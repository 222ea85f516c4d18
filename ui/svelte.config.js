import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Several build directories may build the interface at the same time; each passes its own output
// and SvelteKit working folders so they never overwrite each other.
const out = process.env.VOXQUILL_UI_OUT || 'build';
const kitDir = process.env.VOXQUILL_UI_KIT_DIR || '.svelte-kit';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		outDir: kitDir,
		// Test-only helpers live outside src/lib so none of them can ship in the build.
		alias: { $test: 'test-support' }
	}
};

export default config;
