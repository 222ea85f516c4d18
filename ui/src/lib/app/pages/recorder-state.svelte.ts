import type { RecorderState } from '$lib/recorder/types';
import { loadApp } from '../load-app';

/**
 * The manual recorder's state for a component; "IDLE" until the first answer. Call during init.
 * The recorder comes with the rest of the application, after the window's first paint: the state
 * is followed from then on.
 */
export function useRecorderState(): { readonly current: RecorderState } {
	let current = $state<RecorderState>('IDLE');
	$effect(() => followRecorderState((state) => (current = state)));
	return {
		get current() {
			return current;
		}
	};
}

/**
 * Hands each state the recorder reports to `take` once the application has loaded; the returned
 * function stops following (also before the load ends).
 */
export function followRecorderState(take: (state: RecorderState) => void): () => void {
	let stop: (() => void) | undefined;
	let gone = false;
	// The query library comes with the application, not before the first paint: asked for beside
	// it, its scripts would load and run while the page's first frame waits.
	const loaded = loadApp().then((app) =>
		Promise.all([app, import('@tanstack/svelte-query'), import('$lib/query/define')])
	);
	void loaded.then(([{ recorder }, { QueryObserver }, { queryClient }]) => {
		if (gone) return;
		const observer = new QueryObserver(queryClient, recorder.getRecorderState.options() as never);
		const accept = (data: unknown) => {
			if (data === 'IDLE' || data === 'RECORDING') take(data);
		};
		accept(observer.getCurrentResult().data);
		stop = observer.subscribe((result) => accept(result.data));
	});
	return () => {
		gone = true;
		stop?.();
	};
}
