import { beforeEach, describe, expect, it, vi } from 'vitest';

// What the page asked for, in order: the application, then the query library's modules.
const asked = vi.hoisted(() => [] as string[]);
const app = vi.hoisted(() => {
	const recorder = { getRecorderState: { options: () => ({ queryKey: ['recorder', 'state'] }) } };
	const listeners = new Set<(result: { data: unknown }) => void>();
	let finish = () => {};
	let loaded = Promise.resolve({ recorder });
	return {
		listeners,
		reset() {
			listeners.clear();
			loaded = new Promise((resolve) => (finish = () => resolve({ recorder })));
		},
		load: () => loaded,
		finish: () => finish(),
		emit: (data: unknown) => listeners.forEach((listener) => listener({ data }))
	};
});

vi.mock('../load-app', () => ({
	loadApp: () => {
		asked.push('app');
		return app.load();
	}
}));
vi.mock('@tanstack/svelte-query', () => {
	asked.push('query library');
	return {
		QueryObserver: class {
			getCurrentResult = () => ({ data: 'RECORDING' });
			subscribe = (listener: (result: { data: unknown }) => void) => {
				app.listeners.add(listener);
				return () => app.listeners.delete(listener);
			};
		}
	};
});
vi.mock('$lib/query/define', () => {
	asked.push('query client');
	return { queryClient: {} };
});

beforeEach(() => {
	asked.length = 0;
	app.reset();
	vi.resetModules();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the home page's recorder state", () => {
	it('leaves the query library alone until the application has loaded, then follows the recorder', async () => {
		const { followRecorderState } = await import('./recorder-state.svelte');
		const seen: string[] = [];
		const stop = followRecorderState((state) => seen.push(state));
		await settle();
		// The application waits for the first paint; nothing of the query library may load before.
		expect(asked).toEqual(['app']);

		app.finish();
		await vi.waitFor(() => expect(seen).toEqual(['RECORDING']));
		expect(asked).toEqual(['app', 'query library', 'query client']);
		app.emit('IDLE');
		app.emit('not a state');
		expect(seen).toEqual(['RECORDING', 'IDLE']);

		stop();
		expect(app.listeners.size).toBe(0);
	});

	it('follows nothing when stopped before the application has loaded', async () => {
		const { followRecorderState } = await import('./recorder-state.svelte');
		const seen: string[] = [];
		followRecorderState((state) => seen.push(state))();
		app.finish();
		// The same modules, loaded here too, are ready once these resolve.
		await Promise.all([import('@tanstack/svelte-query'), import('$lib/query/define')]);
		await settle();
		expect(app.listeners.size).toBe(0);
		expect(seen).toEqual([]);
	});
});
