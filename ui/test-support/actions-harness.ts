import { QueryClient } from '@tanstack/svelte-query';
import { FakeBridge } from '$test/fake-bridge';
import { CorvaneError } from '$lib/result/corvane-error';
import { Err, Ok, type Result } from '$lib/result/result';
import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';
import type { Recording, Transformation, TransformationRun } from '$lib/workspace/schemas';
import type { DeviceOutcome, RecorderState } from '$lib/recorder/types';
import { createActions, type ActionDeps } from '$lib/actions/actions';
import { createDelivery } from '$lib/actions/delivery';
import { ActionFlags, createPipeline, type PipelineDeps } from '$lib/actions/pipeline';
import { createTextServiceDesktop } from '$lib/actions/text-service';
import { whenPosted, type SideWork } from '$lib/bridge/side-work';
import type { Notifier, OutputSettings } from '$lib/actions/types';

/** A promise the test settles by hand. */
export function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((r) => (resolve = r));
	return { promise, resolve };
}

export type Toast = NotificationPayload & { variant: NotifyVariant };

export type HarnessOptions = {
	output?: Partial<OutputSettings>;
	transcribe?: PipelineDeps['transcribe'];
	saveAudio?: PipelineDeps['saveAudio'];
	selectedTransformationId?: string | null;
	transformations?: Transformation[];
	transformRecording?: PipelineDeps['transformRecording'];
	start?: () => Promise<Result<DeviceOutcome, CorvaneError>>;
	state?: () => Promise<Result<RecorderState, CorvaneError>>;
	/** The audio a stop answers (by default a small blob). */
	stopBlob?: Blob;
	/** Held until it settles before a stop answers, as a source that delivers late keeps it waiting. */
	stopWait?: Promise<void>;
	/** The workspace's stored state coming in (by default it already has). */
	storedStateLoaded?: () => Promise<unknown>;
	/** A gate for side work: the pipeline and the stop hold it, and the harness's OS notifications pass it. */
	sideWork?: SideWork;
};

/**
 * The actions over the desktop text service on a fake bridge and in-memory stand-ins for the
 * recorder and the stores. `steps` is one ordered list of everything observable.
 */
export function harness(o: HarnessOptions = {}) {
	const steps: string[] = [];
	const toasts: Toast[] = [];
	const logs: string[] = [];
	const rows = new Map<string, Omit<Recording, '_v'>>();
	const timers: (() => void)[] = [];
	let ids = 0;
	let clock = 1_000;

	const bridge = new FakeBridge()
		.answer('plugin:clipboard-manager|write_text', ({ text }) => (steps.push(`clipboard ${text}`), null))
		.answer('plugin:clipboard-manager|read_text', () => 'clipboard text')
		.answer('write_text', ({ text }) => (steps.push(`paste ${text}`), 'pasted_and_restored'))
		.answer('simulate_enter_keystroke', () => (steps.push('enter'), null));

	const output: OutputSettings = {
		'output.transcription.clipboard': true,
		'output.transcription.cursor': true,
		'output.transcription.enter': false,
		'output.transformation.clipboard': true,
		'output.transformation.cursor': false,
		'output.transformation.enter': false,
		...o.output
	};
	// With a gate, toasts are drawn through it as the application draws them; `drawnAfter` holds
	// the bridge's calls as they stood when each was drawn.
	const drawnAfter: { title: string; calls: string[] }[] = [];
	const draw = (toast: Toast) => {
		toasts.push(toast);
		steps.push(`${toast.variant}: ${toast.title}`);
		drawnAfter.push({ title: toast.title, calls: bridge.calls.map((c) => c.command) });
		return toast.id ?? '';
	};
	const notify = Object.fromEntries(
		(['success', 'error', 'warning', 'info', 'loading'] as const).map((variant) => [
			variant,
			(p: NotificationPayload) => {
				if (o.sideWork) void o.sideWork.run(() => draw({ ...p, variant }));
				else draw({ ...p, variant });
				// As the application's notify does: every toast but a loading one also goes to the system.
				if (o.sideWork && variant !== 'loading')
					void o.sideWork.run(() =>
						bridge.invoke('plugin:notification|notify', { options: { id: 1, title: p.title } })
					);
			}
		])
	) as Notifier;
	const log = { info: (m: string) => void logs.push(m), warn: (m: string) => void logs.push(m) };
	const flags = new ActionFlags();
	const settings = { selectedId: o.selectedTransformationId ?? null, mode: '', devices: {} as Record<string, string> };
	const transformations = new Map((o.transformations ?? []).map((t) => [t.id, t]));
	const text = createTextServiceDesktop(bridge, log.info);
	const delivery = createDelivery({ setting: (k) => output[k], text, notify, log, now: () => clock });

	const pipeline = createPipeline({
		flags,
		notify,
		log,
		recordings: {
			set: (row) => (rows.set(row.id as string, row), steps.push(`row ${row.transcriptionStatus}`)),
			update: (id, partial) => {
				rows.set(id, { ...rows.get(id)!, ...partial });
				steps.push(`row ${partial.transcriptionStatus ?? 'updated'}`);
			}
		},
		saveAudio: o.saveAudio ?? (async () => (steps.push('audio saved'), Ok(undefined))),
		transcribe: o.transcribe ?? (async () => Ok('hello world')),
		delivery,
		playSound: (e) => steps.push(`sound ${e}`),
		selectedTransformationId: () => settings.selectedId,
		clearSelectedTransformation: () => (settings.selectedId = null),
		transformation: (id) => transformations.get(id),
		transformRecording:
			o.transformRecording ??
			(async ({ recordingId }) =>
				Ok({ status: 'completed', output: `shouted ${rows.get(recordingId)!.transcript}` } as TransformationRun)),
		signal: (e) => steps.push(`signal ${e}`),
		storedStateLoaded: o.storedStateLoaded,
		sideWork: o.sideWork,
		transcriptionPosted: o.sideWork ? () => whenPosted(bridge, (c) => c.startsWith('transcribe_audio_')) : undefined,
		newId: () => `id${++ids}`,
		now: () => new Date(Date.UTC(2026, 0, 1)),
		setTimer: (run) => void timers.push(run)
	});

	const recorderCalls = { start: 0, stop: 0 };
	let recording = false;
	const deps: ActionDeps = {
		flags,
		pipeline,
		delivery,
		notify,
		log,
		recorder: {
			startRecording: async () => {
				recorderCalls.start++;
				steps.push('recorder start');
				const r = o.start ? await o.start() : Ok({ outcome: 'success', deviceId: 'mic' } as DeviceOutcome);
				if (!r.error) recording = true;
				return r;
			},
			stopRecording: async () => {
				recorderCalls.stop++;
				if (!recording) return Err(CorvaneError({ title: '❌ Failed to stop recording', description: 'no recording' }));
				await o.stopWait;
				recording = false;
				return Ok({ blob: o.stopBlob ?? new Blob(['audio']), recordingId: 'rec1' });
			},
			cancelRecording: async () => {
				const was = recording;
				recording = false;
				return Ok({ status: was ? 'cancelled' : 'no-recording' });
			},
			fetchState: o.state ?? (async () => Ok(recording ? 'RECORDING' : 'IDLE'))
		},
		vad: {
			state: 'IDLE',
			startActiveListening: async () => Ok({ outcome: 'success', deviceId: 'mic' }),
			stopActiveListening: async () => Ok(undefined)
		},
		setRecordingMode: (m) => (settings.mode = m),
		recordingMethod: () => 'native',
		setDevice: (k, id) => (settings.devices[k] = id),
		playSound: (e) => steps.push(`sound ${e}`),
		wakeSound: (e) => steps.push(`wake ${e}`),
		analytics: (e) => steps.push(`analytics ${e.type}`),
		selectedTransformationId: () => settings.selectedId,
		clearSelectedTransformation: () => (settings.selectedId = null),
		transformation: (id) => transformations.get(id),
		stepsOf: () => [],
		transformInput: async ({ input }) => Ok(input.toUpperCase()),
		readClipboard: () => text.readFromClipboard(),
		toggleTransformClipboard: async () => void steps.push('toggle window'),
		storedStateLoaded: o.storedStateLoaded,
		sideWork: o.sideWork,
		newId: () => `id${++ids}`,
		now: () => clock,
		queryClient: new QueryClient()
	};
	const actions = createActions(deps);

	return {
		actions,
		pipeline,
		delivery,
		flags,
		bridge,
		steps,
		toasts,
		drawnAfter,
		logs,
		rows,
		settings,
		/** The transformations table, which a test may fill as a load would. */
		transformations,
		recorderCalls,
		get recording() {
			return recording;
		},
		/** Runs the pending cool-down timers. */
		expireTimers: () => timers.splice(0).forEach((t) => t()),
		advance: (ms: number) => (clock += ms),
		run: (blob = new Blob(['audio'])) =>
			pipeline.processRecordingPipeline({
				blob,
				recordingId: 'rec1',
				toastId: 'trigger',
				completionTitle: '✨ Recording Complete!',
				completionDescription: 'done'
			})
	};
}

export const aTransformation = (id: string): Transformation =>
	({ id, title: 'Shout', description: '', createdAt: '', updatedAt: '', _v: 1 }) as Transformation;
