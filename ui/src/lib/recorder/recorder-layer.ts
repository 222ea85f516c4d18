import { nanoid } from 'nanoid';
import type { QueryClient } from '@tanstack/svelte-query';
import { defineMutation, defineQuery, queryClient as sharedQueryClient } from '$lib/query/define';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { Ok, type Result } from '$lib/result/result';
import { joinPath } from '$lib/bridge/desktop-files';
import type { RecorderError } from './recorder-errors';
import type {
	CancelStatus,
	Device,
	DeviceOutcome,
	FfmpegStartParams,
	NativeStartParams,
	NavigatorStartParams,
	RecorderState,
	RecordingMethod,
	SendStatus,
	StatusMessage
} from './types';

type Client<P> = {
	getRecorderState(): Promise<Result<RecorderState, RecorderError>>;
	enumerateDevices(): Promise<Result<Device[], RecorderError>>;
	startRecording(params: P, sendStatus: SendStatus): Promise<Result<DeviceOutcome, RecorderError>>;
	stopRecording(sendStatus: SendStatus): Promise<Result<Blob, RecorderError>>;
	cancelRecording(sendStatus: SendStatus): Promise<Result<CancelStatus, RecorderError>>;
};

/** The device settings the layer reads (the keys of the device configuration). */
export type RecorderSettings = {
	'recording.method': RecordingMethod;
	'recording.native.deviceId': string | null;
	'recording.navigator.deviceId': string | null;
	'recording.ffmpeg.deviceId': string | null;
	'recording.navigator.bitrateKbps': string;
	'recording.native.outputFolder': string | null;
	'recording.native.sampleRate': string;
	'recording.ffmpeg.globalOptions': string;
	'recording.ffmpeg.inputOptions': string;
	'recording.ffmpeg.outputOptions': string;
};

export type RecorderLayerDeps = {
	clients: {
		native?: Client<NativeStartParams>;
		ffmpeg?: Client<FfmpegStartParams>;
		navigator: Client<NavigatorStartParams>;
	};
	/** False without the desktop framework: then only the web view can record. */
	desktop: boolean;
	setting: <K extends keyof RecorderSettings>(key: K) => RecorderSettings[K];
	/** The application data folder. */
	appDataDir: () => Promise<string>;
	/**
	 * Lets the program serve files from a recordings folder outside the data folder (its file
	 * scheme serves nothing else). A refusal only means the file is read some other way or not at all.
	 */
	declareFolder?: (path: string) => Promise<unknown>;
	showStatus: (toastId: string, status: StatusMessage) => void;
	/** Runs the state's re-read after a start, stop or cancel, which nothing waits for; by default at once. */
	later?: (work: () => Promise<unknown>) => unknown;
	queryClient?: QueryClient;
	newId?: () => string;
};

export type StoppedRecording = { blob: Blob; recordingId: string };

const STATE_KEY = ['recorder', 'recorderState'] as const;

/** The recorder the actions call: one manual recording at a time, on the client the settings pick. */
export function createRecorderLayer(deps: RecorderLayerDeps) {
	const newId = deps.newId ?? (() => nanoid());
	let currentRecordingId: string | null = null;

	const method = (): RecordingMethod => (deps.desktop ? deps.setting('recording.method') : 'navigator');
	const client = (): Client<unknown> => {
		const m = method();
		return ((m === 'native' ? deps.clients.native : m === 'ffmpeg' ? deps.clients.ffmpeg : undefined) ??
			deps.clients.navigator) as Client<unknown>;
	};
	const selected = (key: 'recording.native.deviceId' | 'recording.navigator.deviceId' | 'recording.ffmpeg.deviceId') =>
		deps.setting(key) || null;
	const outputFolder = async () => {
		if (!deps.desktop) return '';
		const chosen = deps.setting('recording.native.outputFolder');
		if (!chosen) return joinPath(await deps.appDataDir(), 'recordings');
		await deps.declareFolder?.(chosen).catch(() => undefined);
		return chosen;
	};
	const startParams = async (recordingId: string): Promise<unknown> => {
		switch (method()) {
			case 'native':
				return {
					recordingId,
					selectedDeviceId: selected('recording.native.deviceId'),
					outputFolder: await outputFolder(),
					sampleRate: deps.setting('recording.native.sampleRate')
				} satisfies NativeStartParams;
			case 'ffmpeg':
				return {
					recordingId,
					selectedDeviceId: selected('recording.ffmpeg.deviceId'),
					globalOptions: deps.setting('recording.ffmpeg.globalOptions'),
					inputOptions: deps.setting('recording.ffmpeg.inputOptions'),
					outputOptions: deps.setting('recording.ffmpeg.outputOptions'),
					outputFolder: await outputFolder()
				} satisfies FfmpegStartParams;
			default:
				return {
					recordingId,
					selectedDeviceId: selected('recording.navigator.deviceId'),
					bitrateKbps: deps.setting('recording.navigator.bitrateKbps')
				} satisfies NavigatorStartParams;
		}
	};
	const statusTo =
		(toastId: string): SendStatus =>
		(status) =>
			deps.showStatus(toastId, status);
	const fail = (title: string, serviceError: unknown) => CorvaneErr({ title, serviceError });
	const queries = deps.queryClient ?? sharedQueryClient;
	// Every view of the state (tray, overlay, pages) asks again once a start, stop or cancel settles.
	const later = deps.later ?? ((work) => work());
	const markStateStale = () => void later(() => queries.invalidateQueries({ queryKey: STATE_KEY }));
	const settled = { client: queries, onSettled: markStateStale };

	return {
		get currentRecordingId() {
			return currentRecordingId;
		},

		enumerateDevices: defineQuery({
			queryKey: ['recorder', 'devices'],
			client: queries,
			resultQueryFn: async (): Promise<Result<Device[], CorvaneError>> => {
				const r = await client().enumerateDevices();
				return r.error ? fail('❌ Failed to enumerate devices', r.error) : r;
			}
		}),

		getRecorderState: defineQuery({
			queryKey: STATE_KEY,
			client: queries,
			initialData: 'IDLE' as RecorderState,
			resultQueryFn: async (): Promise<Result<RecorderState, CorvaneError>> => {
				const r = await client().getRecorderState();
				return r.error ? fail('❌ Failed to get recorder state', r.error) : r;
			}
		}),

		startRecording: defineMutation({
			mutationKey: ['recorder', 'startRecording'],
			...settled,
			resultMutationFn: async ({ toastId }: { toastId: string }): Promise<Result<DeviceOutcome, CorvaneError>> => {
				const recordingId = newId();
				currentRecordingId = recordingId;
				const r = await client().startRecording(await startParams(recordingId), statusTo(toastId));
				return r.error ? fail('❌ Failed to start recording', r.error) : r;
			}
		}),

		stopRecording: defineMutation({
			mutationKey: ['recorder', 'stopRecording'],
			...settled,
			resultMutationFn: async ({ toastId }: { toastId: string }): Promise<Result<StoppedRecording, CorvaneError>> => {
				const r = await client().stopRecording(statusTo(toastId));
				const recordingId = currentRecordingId;
				currentRecordingId = null;
				if (r.error) return fail('❌ Failed to stop recording', r.error);
				if (recordingId === null) {
					return CorvaneErr({
						title: '❌ Missing recording ID',
						description: 'An internal error occurred: recording ID was not set when stopping the recording.'
					});
				}
				return Ok({ blob: r.data, recordingId });
			}
		}),

		cancelRecording: defineMutation({
			mutationKey: ['recorder', 'cancelRecording'],
			...settled,
			resultMutationFn: async ({ toastId }: { toastId: string }): Promise<Result<CancelStatus, CorvaneError>> => {
				const r = await client().cancelRecording(statusTo(toastId));
				currentRecordingId = null;
				return r.error ? fail('❌ Failed to cancel recording', r.error) : r;
			}
		})
	};
}

export type RecorderLayer = ReturnType<typeof createRecorderLayer>;
