import type { ALWAYS_ON_TOP_MODES } from '$lib/settings/workspace-settings';

export type AlwaysOnTopMode = (typeof ALWAYS_ON_TOP_MODES)[number];

export type ActivityNow = {
	/** The manual recorder's state (its query runs only in manual mode). */
	recorder: 'IDLE' | 'RECORDING';
	vad: 'IDLE' | 'LISTENING' | 'SPEECH_DETECTED';
	/** A re-transcription from the recordings page is running (a dictation's pipeline is not one). */
	retranscribing: boolean;
};

/** Whether the main window should float above the others right now. */
export function mainWindowOnTop(mode: AlwaysOnTopMode, now: ActivityNow): boolean {
	const capturing = now.recorder === 'RECORDING' || now.vad === 'SPEECH_DETECTED';
	switch (mode) {
		case 'Always':
			return true;
		case 'When Recording and Transcribing':
			return capturing || now.retranscribing;
		case 'When Recording':
			return capturing;
		default:
			return false;
	}
}
