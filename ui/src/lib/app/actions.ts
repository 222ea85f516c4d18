import { defineMutation, defineQuery } from '$lib/query/define';
import type { CorvaneError } from '$lib/result/corvane-error';
import type { Result } from '$lib/result/result';
import type { NotifyVariant } from '$lib/services/notifications/types';
import { provideRecordingCommands } from '$lib/startup/recording-commands';
import type { TransformationRun } from '$lib/workspace/schemas';
import { createActions } from '$lib/actions/actions';
import { createDelivery } from '$lib/actions/delivery';
import { ActionFlags, createPipeline } from '$lib/actions/pipeline';
import type { TextServiceError } from '$lib/actions/text-service';
import type { Log, Notifier } from '$lib/actions/types';
import { sideWork, whenPosted } from '$lib/bridge/side-work';
import { analytics, sound } from './feedback';
import { nativeBridge } from './form';
import { notify as notifyGroup } from './notify';
import { recorder, vadRecorder } from './recorder';
import { services } from './services';
import { deviceConfig, settings } from './settings';
import { loadWorkspace } from './load-workspace';
import { transcribeBlob, transformer } from './transcription';
import { transformClipboard } from './windows.svelte';
import { recordings, transformations, transformationSteps } from './workspace';

export {
	ActionFlags,
	PIPELINE_COMPLETE,
	PIPELINE_ERROR,
	PIPELINE_STARTED,
	listenInWindow
} from '$lib/actions/pipeline';

const TextServiceLive = services.text;

/** The text service as queries and mutations. */
export const text = {
	readFromClipboard: defineQuery({
		queryKey: ['text', 'readFromClipboard'],
		resultQueryFn: () => TextServiceLive.readFromClipboard()
	}),
	copyToClipboard: defineMutation({
		mutationKey: ['text', 'copyToClipboard'],
		resultMutationFn: ({ text }: { text: string }) => TextServiceLive.copyToClipboard(text)
	}),
	writeToCursor: defineMutation({
		mutationKey: ['text', 'writeToCursor'],
		resultMutationFn: ({ text }: { text: string }) => TextServiceLive.writeToCursor(text)
	}),
	simulateEnterKeystroke: defineMutation({
		mutationKey: ['text', 'simulateEnterKeystroke'],
		resultMutationFn: () => TextServiceLive.simulateEnterKeystroke()
	})
};

const variants: NotifyVariant[] = ['success', 'error', 'warning', 'info', 'loading'];
const notify = Object.fromEntries(variants.map((v) => [v, (p) => void notifyGroup[v](p)])) as Notifier;
const log: Log = { info: (m) => console.info(m), warn: (m, d) => console.warn(m, d ?? '') };
const flags = new ActionFlags();

const deliveryCore = createDelivery({
	setting: (key) => settings.get(key),
	text: TextServiceLive,
	notify,
	log
});

export const delivery = {
	deliverTranscriptionResult: defineMutation({
		mutationKey: ['delivery', 'deliverTranscriptionResult'],
		resultMutationFn: async (input: { text: string; toastId: string }) => ({
			data: await deliveryCore.deliverTranscriptionResult(input),
			error: null
		})
	}),
	deliverTransformationResult: defineMutation({
		mutationKey: ['delivery', 'deliverTransformationResult'],
		resultMutationFn: async (input: { text: string; toastId: string }) => ({
			data: await deliveryCore.deliverTransformationResult(input),
			error: null
		})
	})
};

const selection = {
	selectedTransformationId: () => settings.get('transformation.selectedId'),
	clearSelectedTransformation: () => settings.set('transformation.selectedId', null),
	transformation: (id: string) => transformations.get(id),
	// The settings follow the workspace once its stored state is in, the tables with it.
	storedStateLoaded: () => loadWorkspace().then(() => settings.whenLoaded)
};
const playSound: Parameters<typeof createPipeline>[0]['playSound'] = (event) => void sound.playSoundIfEnabled(event);

const pipeline = createPipeline({
	flags,
	notify,
	log,
	recordings,
	saveAudio: (id, blob) => sideWork.run(() => services.blobs.save(id, blob)),
	transcribe: (blob) => transcribeBlob(blob),
	sideWork,
	// The call that carries the audio to an engine or a provider.
	transcriptionPosted: () =>
		whenPosted(nativeBridge, (c) => c.startsWith('transcribe_audio_') || c === 'plugin:http|fetch_send'),
	delivery: deliveryCore,
	playSound,
	...selection,
	transformRecording: (input) =>
		transformer.transformRecording(input) as Promise<Result<TransformationRun, CorvaneError>>,
	signal: (event) => window.dispatchEvent(new Event(event))
});

export const processRecordingPipeline = pipeline.processRecordingPipeline;
export const enterCooldown = pipeline.enterCooldown;

export const actions = createActions({
	flags,
	pipeline,
	delivery: deliveryCore,
	notify,
	log,
	recorder: {
		startRecording: (i) => recorder.startRecording(i),
		stopRecording: (i) => recorder.stopRecording(i),
		cancelRecording: (i) => recorder.cancelRecording(i),
		fetchState: () => recorder.getRecorderState.fetch()
	},
	vad: vadRecorder,
	setRecordingMode: (mode) => settings.set('recording.mode', mode),
	recordingMethod: () => deviceConfig.get('recording.method'),
	setDevice: (key, id) => deviceConfig.set(key, id),
	playSound,
	wakeSound: (event) => services.sound.wakeFor(event),
	analytics: (event) => void analytics.logEvent(event),
	...selection,
	stepsOf: (id) => transformationSteps.getByTransformationId(id),
	transformInput: (input) => transformer.transformInput(input) as Promise<Result<string, CorvaneError>>,
	readClipboard: () => text.readFromClipboard.fetch() as Promise<Result<string | null, TextServiceError>>,
	toggleTransformClipboard: () => transformClipboard.toggle(),
	sideWork
});

const done = async (run: Promise<unknown>) => void (await run);

/** Puts these actions behind the commands that the keys, the tray and the pages call. */
export function installRecordingCommands(): void {
	provideRecordingCommands({
		startManualRecording: () => done(actions.startManualRecording()),
		stopManualRecording: () => done(actions.stopManualRecording()),
		toggleManualRecording: () => done(actions.toggleManualRecording()),
		cancelManualRecording: () => done(actions.cancelManualRecording()),
		startVadRecording: () => done(actions.startVadRecording()),
		stopVadRecording: () => done(actions.stopVadRecording()),
		toggleVadRecording: () => done(actions.toggleVadRecording()),
		uploadRecordings: (files) => actions.uploadRecordings({ files }),
		openTransformationPicker: () => done(actions.openTransformationPicker()),
		runTransformationOnClipboard: () => done(actions.runTransformationOnClipboard()),
		pushToTalk: (state) => actions.pushToTalk(state)
	});
}
