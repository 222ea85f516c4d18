import { notifyLater } from '$lib/services/notifications/feedback-sink';
import type { Result } from '$lib/result/result';

export type UploadOutcome = { processedCount: number; skippedCount: number };

/** The recording actions the record button, the header, the shortcuts, the tray and the Fn key call. */
export type RecordingCommands = {
	startManualRecording(): Promise<void>;
	stopManualRecording(): Promise<void>;
	toggleManualRecording(): Promise<void>;
	cancelManualRecording(): Promise<void>;
	startVadRecording(): Promise<void>;
	stopVadRecording(): Promise<void>;
	toggleVadRecording(): Promise<void>;
	/** Fails only when none of the files is audio or video ("NoImportableFiles"). */
	uploadRecordings(files: File[]): Promise<Result<UploadOutcome, unknown>>;
	openTransformationPicker(): Promise<void>;
	runTransformationOnClipboard(): Promise<void>;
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

type Name = Exclude<keyof RecordingCommands, 'pushToTalk' | 'uploadRecordings'>;
const forward = (name: Name) => () => (provider ? provider[name]() : unavailable());

export const recordingCommands: RecordingCommands = {
	startManualRecording: forward('startManualRecording'),
	stopManualRecording: forward('stopManualRecording'),
	toggleManualRecording: forward('toggleManualRecording'),
	cancelManualRecording: forward('cancelManualRecording'),
	startVadRecording: forward('startVadRecording'),
	stopVadRecording: forward('stopVadRecording'),
	toggleVadRecording: forward('toggleVadRecording'),
	openTransformationPicker: forward('openTransformationPicker'),
	runTransformationOnClipboard: forward('runTransformationOnClipboard'),
	uploadRecordings: async (files) => {
		if (provider) return provider.uploadRecordings(files);
		await unavailable();
		return { data: null, error: { name: 'Unavailable', message: 'The recording pipeline is not part of this build.' } };
	},
	pushToTalk: (state) =>
		provider ? provider.pushToTalk(state) : state === 'Pressed' ? unavailable() : Promise.resolve()
};
