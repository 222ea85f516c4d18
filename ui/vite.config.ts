import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { vadAssets } from './scripts/vad-assets-plugin.js';

// A build with a SvelteKit folder of its own (each CMake build folder has one) has no .svelte-kit
// beside tsconfig.json, whose base that is: its scripts are compiled with the options SvelteKit
// wrote into its own folder instead, rather than once per file without any.
const kitDir = process.env.VOXQUILL_UI_KIT_DIR;

export default defineConfig({
	plugins: [sveltekit(), vadAssets()],
	tsconfig: kitDir ? `${kitDir}/tsconfig.json` : undefined,
	build: {
		// Sound cues stay separate files rather than being inlined into scripts; the audio worklet
		// too, since the page's content policy loads scripts from the app only, never from data: URLs.
		assetsInlineLimit: (file) => (file.endsWith('.wav') || file.endsWith('.worklet.js') ? false : undefined)
	},
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node',
		setupFiles: ['src/test-setup.ts'],
		// Type-level tests (`*.test-d.ts`) are compiled, not run: a line that should not compile and
		// does fails the suite.
		typecheck: { enabled: true, include: ['src/**/*.test-d.ts'] }
	}
});
