import { defineMutation, queryClient } from '$lib/query/define';
import { createTranscribeBlob } from '$lib/transcription/transcribe-blob';
import { createRecordingTranscription } from '$lib/transcription/transcribe-recordings';
import { TransformationEngine } from '$lib/transformations/engine';
import { Transformer } from '$lib/transformations/transformer';
import type { Recording } from '$lib/workspace/schemas';
import { desktop } from './form';
import { desktopServices } from './desktop-services';
import { analytics } from './feedback';
import { notify } from './notify';
import { services } from './services';
import { deviceConfig, settings } from './settings';
import { corvane, recordings, transformationSteps } from './workspace';

/** Audio to cleaned text with the service chosen in the settings; every failure is user-facing. */
export const transcribeBlob = createTranscribeBlob({
	setting: (key) => settings.get(key),
	deviceSetting: (key) => deviceConfig.get(key),
	services: services.transcriptions,
	compress: (blob, options) =>
		!desktop
			? Promise.resolve({ data: null, error: { message: 'Audio compression needs the desktop application' } })
			: desktopServices.ffmpeg.compressAudioBlob(blob, options),
	notify: { info: (message) => notify.info(message), warning: (message) => notify.warning(message) },
	logEvent: (event) => analytics.logEvent(event)
});

const recordingTranscription = createRecordingTranscription({
	getBlob: (id) => services.blobs.getBlob(id),
	updateRecording: (id, partial) => recordings.update(id, partial),
	transcribeBlob: (blob) => transcribeBlob(blob)
});

// Re-transcriptions from the pages share one key, so "is anything transcribing" is one question.
const TRANSCRIBING_KEY = ['transcription', 'isTranscribing'];

export const transcription = {
	transcribeRecording: defineMutation({
		mutationKey: TRANSCRIBING_KEY,
		resultMutationFn: (recording: Pick<Recording, 'id'>) => recordingTranscription.transcribeRecording(recording)
	}),
	transcribeRecordings: defineMutation({
		mutationKey: TRANSCRIBING_KEY,
		resultMutationFn: (list: Pick<Recording, 'id'>[]) => recordingTranscription.transcribeRecordings(list)
	}),
	/** The push-to-talk pipeline calls transcribeBlob directly, so it does not count here. */
	isCurrentlyTranscribing: () => queryClient.isMutating({ mutationKey: TRANSCRIBING_KEY }) > 0
};

const transformerCore = new Transformer({
	engine: new TransformationEngine({
		runs: corvane.tables.transformationRuns,
		stepRuns: corvane.tables.transformationStepRuns,
		completions: services.completions,
		apiKey: (name) => deviceConfig.get(name),
		customBaseUrl: () => deviceConfig.get('completion.custom.baseUrl')
	}),
	recordings,
	steps: transformationSteps
});

export const transformer = {
	transformInput: defineMutation({
		mutationKey: ['transformer', 'transformInput'],
		resultMutationFn: (input: Parameters<Transformer['transformInput']>[0]) => transformerCore.transformInput(input)
	}),
	transformRecording: defineMutation({
		mutationKey: ['transformer', 'transformRecording'],
		resultMutationFn: (input: Parameters<Transformer['transformRecording']>[0]) =>
			transformerCore.transformRecording(input)
	})
};
