import type { RecorderState } from '$lib/recorder/types';
import { loadApp } from '../load-app';

/**
 * The manual recorder's state for a component; "IDLE" until the first answer. Call during init.
 * The recorder comes with the rest of the application, after the window's first paint: the state
 * is followed from then on.
 */
export function useRecorderState(): { readonly current: RecorderState } {
	let current = $state<RecorderState>('IDLE');
	$effect(() => {
		let stop: (() => void) | undefined;
		let gone = false;
		// The query library comes with the application, not before the first paint.
		const loaded = Promise.all([loadApp(), import('@tanstack/svelte-query'), import('$lib/query/define')]);
		void loaded.then(([{ recorder }, { QueryObserver }, { queryClient }]) => {
			if (gone) return;
			const observer = new QueryObserver(queryClient, recorder.getRecorderState.options() as never);
			const take = (data: unknown) => {
				if (data === 'IDLE' || data === 'RECORDING') current = data;
			};
			take(observer.getCurrentResult().data);
			stop = observer.subscribe((result) => take(result.data));
		});
		return () => {
			gone = true;
			stop?.();
		};
	});
	return {
		get current() {
			return current;
		}
	};
}
