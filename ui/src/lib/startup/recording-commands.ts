import { notifyLater } from '$lib/registry/feedback-sink';

/** The recording actions the record button, the header, the tray and the Fn key call. */
export type RecordingCommands = {
	toggleManualRecording(): Promise<void>;
	cancelManualRecording(): Promise<void>;
	toggleVadRecording(): Promise<void>;
	pushToTalk(state: 'Pressed' | 'Released'): Promise<void>;
};

let provider: RecordingCommands | null = null;

/** The recording pipeline installs its actions here when it loads. */
export function provideRecordingCommands(next: RecordingCommands | null): void {
	provider = next;
}

// Until a pipeline is installed, a press says so instead of pretending to record.
const unavailable = async () =>
	notifyLater('error', {
		title: 'Recording is not available',
		description: 'The recording pipeline is not part of this build.'
	});

export const recordingCommands: RecordingCommands = {
	toggleManualRecording: () => (provider ? provider.toggleManualRecording() : unavailable()),
	cancelManualRecording: () => (provider ? provider.cancelManualRecording() : unavailable()),
	toggleVadRecording: () => (provider ? provider.toggleVadRecording() : unavailable()),
	pushToTalk: (state) => (provider ? provider.pushToTalk(state) : state === 'Pressed' ? unavailable() : Promise.resolve())
};
