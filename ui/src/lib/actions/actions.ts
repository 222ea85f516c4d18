import { nanoid } from 'nanoid';
import { sizeOf } from '$lib/bridge/blob-bytes';
import type { QueryClient } from '@tanstack/svelte-query';
import { defineMutation } from '$lib/query/define';
import { CorvaneErr, CorvaneError, type NotificationAction } from '$lib/result/corvane-error';
import { defineErrors } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { StoppedRecording } from '$lib/recorder/recorder-layer';
import type { CancelStatus, DeviceOutcome, RecorderState, RecordingMethod } from '$lib/recorder/types';
import type { ListeningCallbacks, VadState } from '$lib/recorder/vad-recorder.svelte';
import type { AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import type { SoundEvent } from '$lib/services/sound/sound-service';
import type { Transformation, TransformationStep } from '$lib/workspace/schemas';
import type { Delivery } from './delivery';
import type { ActionFlags, Pipeline } from './pipeline';
import type { TextServiceError } from './text-service';
import type { Log, Notifier } from './types';

type DeviceKey = 'recording.native.deviceId' | 'recording.navigator.deviceId' | 'recording.ffmpeg.deviceId';
type ToastArg = { toastId: string };

export type ActionDeps = {
	flags: ActionFlags;
	pipeline: Pipeline;
	delivery: Delivery;
	notify: Notifier;
	log: Log;
	recorder: {
		startRecording(input: ToastArg): Promise<Result<DeviceOutcome, CorvaneError>>;
		stopRecording(input: ToastArg): Promise<Result<StoppedRecording, CorvaneError>>;
		cancelRecording(input: ToastArg): Promise<Result<CancelStatus, CorvaneError>>;
		/** Asked anew each time, never from a cache. */
		fetchState(): Promise<Result<RecorderState, CorvaneError>>;
	};
	vad: {
		readonly state: VadState;
		startActiveListening(callbacks: ListeningCallbacks): Promise<Result<DeviceOutcome, CorvaneError>>;
		stopActiveListening(): Promise<Result<void, CorvaneError>>;
	};
	setRecordingMode: (mode: 'manual' | 'vad' | 'upload') => void;
	recordingMethod: () => RecordingMethod;
	setDevice: (key: DeviceKey, deviceId: string) => void;
	playSound: (event: SoundEvent) => void;
	/** Opens the sound output ahead of `event`'s cue, which is about to come. */
	wakeSound?: (event: SoundEvent) => void;
	analytics: (event: AnalyticsEvent) => void;
	selectedTransformationId: () => string | null;
	clearSelectedTransformation: () => void;
	transformation: (id: string) => Transformation | undefined;
	stepsOf: (transformationId: string) => TransformationStep[];
	transformInput: (input: {
		input: string;
		transformation: Transformation;
		steps: TransformationStep[];
	}) => Promise<Result<string, CorvaneError>>;
	readClipboard: () => Promise<Result<string | null, TextServiceError>>;
	/** Settles once the workspace's stored rows and settings are in (see the pipeline's). */
	storedStateLoaded?: () => Promise<unknown>;
	/** Shows the transform-clipboard window, or hides it when it is showing. */
	toggleTransformClipboard: () => Promise<void>;
	/** Side work waits from the key's release until the pipeline has taken over the hold. */
	sideWork?: { hold(): () => void };
	newId?: () => string;
	now?: () => number;
	queryClient?: QueryClient;
};

export const UploadError = defineErrors<{ NoImportableFiles: object }>(['NoImportableFiles']);

const toSettings: NotificationAction = { type: 'link', label: 'Open Settings', href: '/settings/recording' };
const toTransformations: NotificationAction = {
	type: 'link',
	label: 'Select a transformation',
	href: '/transformations'
};

// What a start that had to leave the chosen microphone says.
const SWITCHED = {
	manual: {
		title: '🎙️ Switched to different microphone',
		description: "Your previously selected microphone wasn't found, so we automatically connected to an available one."
	},
	vad: {
		title: '🎙️ VAD switched to different microphone',
		description:
			"Your previously selected VAD microphone wasn't found, so we automatically connected to an available one."
	}
} as const;

/**
 * No device chosen means the system's default, looked up at each start; a fallback is stored only
 * when it stands in for a chosen device that is missing, so the default is never pinned to the
 * device it was at the first start.
 */
const standsInForMissing = (outcome: DeviceOutcome) =>
	outcome.outcome === 'fallback' && outcome.reason === 'preferred-device-unavailable';

/** What every trigger calls. Each action shows its own failures and answers success. */
export function createActions(deps: ActionDeps) {
	const { flags, notify, log, pipeline } = deps;
	const newId = deps.newId ?? (() => nanoid());
	const now = deps.now ?? (() => Date.now());
	const client = deps.queryClient ? { client: deps.queryClient } : {};
	const action = <I = void, T = void, E = never>(
		key: [string, string],
		run: (input: I) => Promise<Result<T, E>>,
		onError?: (error: E) => unknown
	) => defineMutation<I, T, E>({ mutationKey: key, resultMutationFn: run, onError, ...client });

	/**
	 * One recorder call of a manual start, stop or cancel, while no other runs: answers its data and
	 * the toast it reported under, or null when it was ignored or failed (the failure is shown).
	 */
	async function exclusive<T>(
		verb: 'start' | 'stop' | 'cancel',
		loading: { title: string; description: string },
		call: (input: ToastArg) => Promise<Result<T, CorvaneError>>
	): Promise<{ data: T; toastId: string } | null> {
		if (flags.isRecordingOperationBusy) {
			log.info(`Recording operation already in progress, ignoring ${verb}`);
			return null;
		}
		flags.isRecordingOperationBusy = true;
		if (verb === 'start') deps.setRecordingMode('manual');
		const toastId = newId();
		notify.loading({ id: toastId, ...loading });
		const r = await call({ toastId }).finally(() => (flags.isRecordingOperationBusy = false));
		if (r.error) {
			notify.error({ id: toastId, ...r.error });
			return null;
		}
		return { data: r.data, toastId };
	}

	/** Answers whether a recording is now running, so push-to-talk knows whether a stop is owed. */
	async function start(): Promise<boolean> {
		// Side work, the start's own toasts among it, waits until the recording runs: drawing the
		// first toast of a session alone takes the page's thread for some 90 ms, which the take
		// would lose at its start.
		const release = deps.sideWork?.hold() ?? (() => {});
		// The output opens while the recorder starts, so the start cue sounds as the take begins. It
		// opens in a task of its own, once the start's first call is out: resuming it takes the page's
		// thread for 10-50 ms, which the press would otherwise wait for.
		setTimeout(() => deps.wakeSound?.('manual-start'), 0);
		let started: { data: DeviceOutcome; toastId: string } | null;
		try {
			started = await exclusive(
				'start',
				{ title: '🎙️ Preparing to record...', description: 'Setting up your recording environment...' },
				deps.recorder.startRecording
			);
			// The cue goes out the moment the recording runs, ahead of the side work held meanwhile:
			// the session's first toasts alone take the page's thread for some 100 ms.
			if (started) deps.playSound('manual-start');
		} finally {
			release();
		}
		if (!started) return false;
		const { data, toastId } = started;
		if (standsInForMissing(data)) {
			deps.setDevice(`recording.${deps.recordingMethod()}.deviceId`, data.deviceId);
			notify.info({ id: toastId, ...SWITCHED.manual, action: toSettings });
		} else {
			notify.success({
				id: toastId,
				title: '🎙️ VoxQuill is recording...',
				description: 'Speak now and stop recording when done'
			});
		}
		flags.manualRecordingStartTime = now();
		log.info('Recording started');
		return true;
	}

	async function stop(): Promise<void> {
		// Side work waits from the release of the key until the pipeline holds it itself.
		const release = deps.sideWork?.hold() ?? (() => {});
		const started = await stopAndStartPipeline().finally(release);
		if (started) await started.pipeline;
	}

	/** The pipeline comes back unawaited, so the hold can pass to it the moment it starts. */
	async function stopAndStartPipeline(): Promise<{ pipeline: Promise<void> } | null> {
		// The stop cue sounds at the release, for a stop that will run on a running take: the recorder's
		// stop may still wait for audio a source delivers late (up to its latency), and the take ends
		// where the release was whenever it answers, so the cue cannot end up in it.
		const cueNow = !flags.isRecordingOperationBusy && flags.manualRecordingStartTime !== null;
		const stopping = exclusive(
			'stop',
			{ title: '⏸️ Stopping recording...', description: 'Finalizing your audio capture...' },
			deps.recorder.stopRecording
		);
		if (cueNow) deps.playSound('manual-stop');
		const stopped = await stopping;
		if (!stopped) return null;
		const {
			data: { blob, recordingId },
			toastId
		} = stopped;
		notify.success({ id: toastId, title: '🎙️ Recording stopped', description: 'Your recording has been saved' });
		log.info('Recording stopped');
		if (!cueNow) deps.playSound('manual-stop');
		let duration: number | undefined;
		if (flags.manualRecordingStartTime !== null) {
			duration = now() - flags.manualRecordingStartTime;
			flags.manualRecordingStartTime = null;
		}
		deps.analytics({ type: 'manual_recording_completed', blob_size: sizeOf(blob), duration });
		const pipelineRun = pipeline.processRecordingPipeline({
			blob,
			recordingId,
			toastId,
			completionTitle: '✨ Recording Complete!',
			completionDescription: 'Recording saved and session closed successfully'
		});
		return { pipeline: pipelineRun };
	}

	async function cancel(): Promise<void> {
		const cancelled = await exclusive(
			'cancel',
			{ title: '⏸️ Canceling recording...', description: 'Cleaning up recording session...' },
			deps.recorder.cancelRecording
		);
		if (!cancelled) return;
		const { data, toastId } = cancelled;
		if (data.status === 'no-recording') {
			notify.info({
				id: toastId,
				title: 'No active recording',
				description: 'There is no recording in progress to cancel.'
			});
			return;
		}
		flags.manualRecordingStartTime = null;
		notify.success({ id: toastId, title: '✅ All Done!', description: 'Recording cancelled successfully' });
		deps.playSound('manual-cancel');
		log.info('Recording cancelled');
	}

	const startManualRecording = action(['commands', 'startManualRecording'], async () => Ok(void (await start())));
	const stopManualRecording = action(['commands', 'stopManualRecording'], async () => Ok(await stop()));
	const cancelManualRecording = action(['commands', 'cancelManualRecording'], async () => Ok(await cancel()));

	const toggleManualRecording = action(['commands', 'toggleManualRecording'], async () => {
		if (flags.isCooldown) {
			log.info('[Trigger] ignored — in cooldown');
			return Ok(undefined);
		}
		if (flags.isPipelineRunning) {
			log.info('[Trigger] ignored — pipeline running');
			return Ok(undefined);
		}
		const state = await deps.recorder.fetchState();
		if (state.error) {
			notify.error(state.error);
			return Ok(undefined);
		}
		if (state.data === 'RECORDING') await stop();
		else await start();
		return Ok(undefined);
	});

	async function startVad(): Promise<void> {
		deps.setRecordingMode('vad');
		const toastId = newId();
		log.info('Starting voice activated capture');
		notify.loading({
			id: toastId,
			title: '🎙️ Starting voice activated capture',
			description: 'Your voice activated capture is starting...'
		});
		const r = await deps.vad.startActiveListening({
			onSpeechStart: () =>
				notify.success({
					id: newId(),
					title: '🎙️ Speech started',
					description: 'Recording started. Speak clearly and loudly.'
				}),
			onSpeechEnd: (blob) => {
				const segmentToast = newId();
				notify.success({
					id: segmentToast,
					title: '🎙️ Voice activated speech captured',
					description: 'Your voice activated speech has been captured.'
				});
				log.info('Voice activated speech captured');
				deps.playSound('vad-capture');
				deps.analytics({ type: 'vad_recording_completed', blob_size: blob.size });
				void pipeline.processRecordingPipeline({
					blob,
					toastId: segmentToast,
					completionTitle: '✨ Voice activated capture complete!',
					completionDescription: 'Voice activated capture complete! Ready for another take'
				});
			}
		});
		if (r.error) {
			notify.error({ id: toastId, ...r.error });
			return;
		}
		if (standsInForMissing(r.data)) {
			deps.setDevice('recording.navigator.deviceId', r.data.deviceId);
			notify.info({ id: toastId, ...SWITCHED.vad, action: toSettings });
		} else {
			notify.success({
				id: toastId,
				title: '🎙️ Voice activated capture started',
				description: 'Your voice activated capture has been started.'
			});
		}
		deps.playSound('vad-start');
	}

	async function stopVad(): Promise<void> {
		const toastId = newId();
		log.info('Stopping voice activated capture');
		notify.loading({
			id: toastId,
			title: '⏸️ Stopping voice activated capture...',
			description: 'Finalizing your voice activated capture...'
		});
		const r = await deps.vad.stopActiveListening();
		if (r.error) {
			notify.error({ id: toastId, ...r.error });
			return;
		}
		notify.success({
			id: toastId,
			title: '🎙️ Voice activated capture stopped',
			description: 'Your voice activated capture has been stopped.'
		});
		deps.playSound('vad-stop');
	}

	const startVadRecording = action(['commands', 'startVadRecording'], async () => Ok(await startVad()));
	const stopVadRecording = action(['commands', 'stopVadRecording'], async () => Ok(await stopVad()));
	const toggleVadRecording = action(['commands', 'toggleVadRecording'], async () => {
		const state = deps.vad.state;
		await (state === 'LISTENING' || state === 'SPEECH_DETECTED' ? stopVad() : startVad());
		return Ok(undefined);
	});

	const uploadRecordings = action(['recordings', 'uploadRecordings'], async ({ files }: { files: File[] }) => {
		deps.setRecordingMode('upload');
		const importable = (f: File) => f.type.startsWith('audio/') || f.type.startsWith('video/');
		const valid = files.filter(importable);
		const skipped = files.length - valid.length;
		if (valid.length === 0) return UploadError.NoImportableFiles({ message: 'No valid audio or video files found' });
		if (skipped > 0) {
			notify.warning({
				title: '⚠️ Some files were skipped',
				description: `${skipped} file(s) were not audio or video files`
			});
		}
		await Promise.all(
			valid.map(async (file) => {
				const blob = new Blob([await file.arrayBuffer()], { type: file.type });
				deps.analytics({ type: 'file_uploaded', blob_size: blob.size });
				await pipeline.processRecordingPipeline({
					blob,
					toastId: newId(),
					completionTitle: '📁 File uploaded successfully!',
					completionDescription: file.name
				});
			})
		);
		return Ok({ processedCount: valid.length, skippedCount: skipped });
	});

	const openTransformationPicker = action(['commands', 'openTransformationPicker'], async () =>
		Ok(await deps.toggleTransformClipboard())
	);

	const runTransformationOnClipboard = action(
		['commands', 'runTransformationOnClipboard'],
		async (): Promise<Result<void, CorvaneError>> => {
			// Before the load the tables are empty: the selection would read as missing and be cleared.
			await Promise.resolve(deps.storedStateLoaded?.()).catch(() => undefined);
			const selectedId = deps.selectedTransformationId();
			if (!selectedId) {
				return CorvaneErr({
					title: '⚠️ No transformation selected',
					description: 'Please select a transformation in settings first.',
					action: toTransformations
				});
			}
			const transformation = deps.transformation(selectedId);
			if (!transformation) {
				deps.clearSelectedTransformation();
				return CorvaneErr({
					title: '⚠️ Transformation not found',
					description: 'The selected transformation no longer exists. Please select a different one.',
					action: toTransformations
				});
			}
			const clip = await deps.readClipboard();
			if (clip.error) return CorvaneErr({ title: '❌ Failed to read clipboard', serviceError: clip.error });
			if (clip.data === null || clip.data.trim() === '') {
				return CorvaneErr({
					title: '📋 Empty clipboard',
					description: 'Please copy some text before running a transformation.'
				});
			}
			const toastId = newId();
			notify.loading({
				id: toastId,
				title: '🔄 Running transformation...',
				description: 'Transforming your clipboard text...'
			});
			const r = await deps.transformInput({ input: clip.data, transformation, steps: deps.stepsOf(transformation.id) });
			if (r.error) {
				notify.error({ id: toastId, ...r.error });
				return Ok(undefined);
			}
			deps.playSound('transformationComplete');
			await deps.delivery.deliverTransformationResult({ text: r.data, toastId });
			return Ok(undefined);
		},
		(error) => notify.error(error)
	);

	// A key released before its recording has started still ends that recording once it runs,
	// so a quick tap never leaves the microphone open.
	let pushStart: Promise<boolean> | null = null;
	async function pushToTalk(state: 'Pressed' | 'Released'): Promise<void> {
		if (state === 'Pressed') {
			const started = start();
			pushStart = started;
			await started.finally(() => {
				if (pushStart === started) pushStart = null;
			});
			return;
		}
		if (pushStart) {
			const started = await pushStart;
			if (!started) return;
		}
		await stop();
	}

	return {
		startManualRecording,
		stopManualRecording,
		toggleManualRecording,
		cancelManualRecording,
		startVadRecording,
		stopVadRecording,
		toggleVadRecording,
		uploadRecordings,
		openTransformationPicker,
		runTransformationOnClipboard,
		pushToTalk
	};
}

export type Actions = ReturnType<typeof createActions>;
