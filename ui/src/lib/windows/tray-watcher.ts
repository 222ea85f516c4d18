import type { Unlisten } from '$lib/bridge';
import type { TrayContext, TrayState } from './tray-menu';

/** How long the tray keeps a finished state before it reads "Ready" again. */
export const PASTED_MS = 1500;
export const ERROR_MS = 3000;

export type TrayWatcherDeps = {
	/** Calls back with every known value of the recorder-state query, the current one first. */
	watchRecorderState(onValue: (state: 'IDLE' | 'RECORDING') => void): Unlisten;
	/** A plain event dispatched on this window (the pipeline's "voxquill:pipeline-*" events). */
	onWindowEvent(name: string, handler: () => void): Unlisten;
	setTrayState(state: TrayState): unknown;
	updateContext(fields: Partial<Omit<TrayContext, 'state'>>): unknown;
	/** What the menu shows besides the state, read at each recorder change. */
	context(): Omit<TrayContext, 'state'>;
	log?: (message: string) => void;
};

/**
 * Keeps the tray in step with the recorder and the pipeline. One return to "Ready" may be pending
 * at a time, and every state set here first cancels it, so a recording started while "Pasted" is
 * still shown is not overwritten by a late "Ready". The pipeline starts the moment the recorder
 * stops, usually before the recorder's new state has been read back: that late "IDLE" must not
 * turn "Transcribing" into "Ready" while the transcription still runs.
 */
export function startTrayWatcher(deps: TrayWatcherDeps): Unlisten {
	const log = deps.log ?? ((m: string) => console.info(m));
	let pending: ReturnType<typeof setTimeout> | undefined;
	let last: string | undefined;
	let transcribing = false;

	const set = (state: TrayState, thenIdleAfter?: number) => {
		clearTimeout(pending);
		pending = undefined;
		void deps.setTrayState(state);
		if (thenIdleAfter === undefined) return;
		pending = setTimeout(() => {
			pending = undefined;
			void deps.setTrayState('IDLE');
		}, thenIdleAfter);
	};

	const stops = [
		deps.watchRecorderState((state) => {
			if (state === last) return;
			last = state;
			log(`[Tray] recorder → ${state}`);
			if (state === 'RECORDING' || !transcribing) set(state);
			void deps.updateContext(deps.context());
		}),
		deps.onWindowEvent('voxquill:pipeline-started', () => {
			log('[Tray] → TRANSCRIBING');
			transcribing = true;
			set('TRANSCRIBING');
		}),
		deps.onWindowEvent('voxquill:pipeline-complete', () => {
			log('[Tray] → PASTED');
			transcribing = false;
			set('PASTED', PASTED_MS);
		}),
		deps.onWindowEvent('voxquill:pipeline-error', () => {
			log('[Tray] → ERROR');
			transcribing = false;
			set('ERROR', ERROR_MS);
		})
	];
	return () => {
		clearTimeout(pending);
		for (const stop of stops) stop();
	};
}
