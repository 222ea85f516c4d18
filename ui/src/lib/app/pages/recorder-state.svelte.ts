import { QueryObserver } from '@tanstack/svelte-query';
import { queryClient } from '$lib/query/define';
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
		void loadApp().then(({ recorder }) => {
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
