import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { vadAssets } from './scripts/vad-assets-plugin.js';

export default defineConfig({
	plugins: [sveltekit(), vadAssets()],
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
