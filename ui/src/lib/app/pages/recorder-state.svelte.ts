import { createQuery } from '@tanstack/svelte-query';
import { recorder } from '$lib/app';
import type { RecorderState } from '$lib/recorder/types';

/** The manual recorder's state for a component; "IDLE" until the first answer. Call during init. */
export function useRecorderState(): { readonly current: RecorderState } {
	const query = createQuery(() => recorder.getRecorderState.options() as never);
	return {
		get current() {
			return ((query as { data?: RecorderState }).data ?? 'IDLE') as RecorderState;
		}
	};
}
