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
// The pipeline while it loads: commands called meanwhile wait for it, in the order they came.
let loading: Promise<unknown> | null = null;

/** The recording pipeline installs its actions here when it loads. */
export function provideRecordingCommands(next: RecordingCommands | null): void {
	provider = next;
}

/**
 * The pipeline is on its way (it loads after the window's first paint): a command called before it
 * is installed runs once it is, rather than being reported missing. Should it fail to load, or
 * load without installing itself, the command says so as it would without one.
 */
export function awaitRecordingCommands(pending: Promise<unknown>): void {
	const current = pending.then(
		() => undefined,
		() => undefined
	);
	loading = current;
	void current.then(() => {
		if (loading === current) loading = null;
	});
}

// Until a pipeline is installed, a press says so instead of pretending to record.
const unavailable = async () =>
	notifyLater('error', {
		title: 'Recording is not available',
		description: 'The recording pipeline is not part of this build.'
	});

/** Runs `call` with the installed pipeline, once it has loaded; `otherwise` when there is none. */
const withProvider = <T>(call: (p: RecordingCommands) => Promise<T>, otherwise: () => Promise<T>): Promise<T> => {
	// While it loads, even a pipeline already installed waits its turn behind the earlier calls.
	if (loading) return loading.then(() => (provider ? call(provider) : otherwise()));
	return provider ? call(provider) : otherwise();
};

type Name = Exclude<keyof RecordingCommands, 'pushToTalk' | 'uploadRecordings'>;
const forward = (name: Name) => () => withProvider((p) => p[name](), unavailable);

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
	uploadRecordings: (files) =>
		withProvider(
			(p) => p.uploadRecordings(files),
			async () => {
				await unavailable();
				return {
					data: null,
					error: { name: 'Unavailable', message: 'The recording pipeline is not part of this build.' }
				};
			}
		),
	pushToTalk: (state) =>
		withProvider(
			(p) => p.pushToTalk(state),
			() => (state === 'Pressed' ? unavailable() : Promise.resolve())
		)
};
