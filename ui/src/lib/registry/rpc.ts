import { defineMutation, queryClient } from '$lib/query/define';
import { Ok } from '$lib/result/result';
import { Notify } from '$lib/services/notifications/notify';
import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';
import { createLogEvent, type AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import type { SoundEvent } from '$lib/services/sound/sound-service';
import { services } from './services';
import { settings } from './settings';
import { attachNotificationSink } from './feedback-sink';
import { deviceConfig } from './settings';
import { corvane, recordings, transformationSteps } from './workspace';
import { AudioBlobStoreLive } from '$lib/recordings';
import { transcribeBlob } from '$lib/transcription';
import { createRecordingTranscription } from '$lib/transcription/transcribe-recordings';
import type { Recording } from '$lib/workspace/schemas';
import { TransformationEngine } from '$lib/transformations/engine';
import { Transformer } from '$lib/transformations/transformer';

const notifyCore = new Notify({ toast: services.toast, os: services.notification });

const notifyMutation = (variant: NotifyVariant) =>
	defineMutation({
		mutationKey: ['notify', variant],
		resultMutationFn: async (payload: NotificationPayload) => Ok(await notifyCore[variant](payload))
	});

const logEvent = createLogEvent({
	enabled: () => settings.get('analytics.enabled'),
	service: services.analytics,
	log: (message, error) => console.warn(message, error)
});

const transformer = new Transformer({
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

const recordingTranscription = createRecordingTranscription({
	getBlob: (id) => AudioBlobStoreLive.getBlob(id),
	updateRecording: (id, partial) => recordings.update(id, partial),
	transcribeBlob: (blob) => transcribeBlob(blob)
});

// Re-transcriptions from the pages share one key, so "is anything transcribing" is one question.
const TRANSCRIBING_KEY = ['transcription', 'isTranscribing'];

/** The query-layer groups that pages and actions call. */
export const rpc = {
	notify: {
		success: notifyMutation('success'),
		error: notifyMutation('error'),
		warning: notifyMutation('warning'),
		info: notifyMutation('info'),
		loading: notifyMutation('loading'),
		dismiss: (id: string) => notifyCore.dismiss(id)
	},
	sound: {
		playSoundIfEnabled: defineMutation({
			mutationKey: ['sound', 'playSoundIfEnabled'],
			resultMutationFn: (event: SoundEvent) => services.sound.playSoundIfEnabled(event)
		})
	},
	transformer: {
		transformInput: defineMutation({
			mutationKey: ['transformer', 'transformInput'],
			resultMutationFn: (input: Parameters<Transformer['transformInput']>[0]) => transformer.transformInput(input)
		}),
		transformRecording: defineMutation({
			mutationKey: ['transformer', 'transformRecording'],
			resultMutationFn: (input: Parameters<Transformer['transformRecording']>[0]) => transformer.transformRecording(input)
		})
	},
	transcription: {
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
	},
	analytics: {
		logEvent: defineMutation({
			mutationKey: ['analytics', 'logEvent'],
			resultMutationFn: (event: AnalyticsEvent) => logEvent(event)
		})
	}
};

attachNotificationSink((variant, payload) => void rpc.notify[variant](payload));
