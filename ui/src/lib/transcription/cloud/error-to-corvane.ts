import { CorvaneError, type NotificationAction } from '$lib/result/corvane-error';
import { Err } from '$lib/result/result';
import { quotedPrefixes } from './pre-send-checks';
import { type CloudServiceName, type TranscriptionServiceError } from './transcription-service-error';

const SETTINGS = '/settings/transcription';
const ADD_KEY: NotificationAction = { type: 'link', label: 'Add API key', href: SETTINGS };
const UPDATE_KEY: NotificationAction = { type: 'link', label: 'Update API key', href: SETTINGS };

type Builder = (error: TranscriptionServiceError, service: CloudServiceName) => CorvaneError;

/** A builder that shows the failure's own message, or its default text when that is empty. */
const withMessage =
	(
		title: string,
		fallback: (service: CloudServiceName, error: TranscriptionServiceError) => string,
		action?: NotificationAction
	): Builder =>
	(error, service) =>
		CorvaneError({
			title,
			description: error.message || fallback(service, error),
			action: action ?? { type: 'more-details', error }
		});

const builders = {
	MissingApiKey: (_e, service) =>
		CorvaneError({
			title: '🔑 API Key Required',
			description: `Please enter your ${service} API key in settings.`,
			action: ADD_KEY
		}),
	InvalidApiKeyFormat: (_e, service) =>
		CorvaneError({
			title: '🔑 Invalid API Key Format',
			description: `Your ${service} API key should start with ${quotedPrefixes(service as 'OpenAI' | 'Groq')}. Please check and update your API key.`,
			action: UPDATE_KEY
		}),
	FileTooLarge: (error) => {
		const { sizeMb, maxMb } = error as Extract<TranscriptionServiceError, { name: 'FileTooLarge' }>;
		return CorvaneError({
			title: `The file size (${sizeMb.toFixed(1)}MB) is too large`,
			description: `Please upload a file smaller than ${maxMb}MB.`
		});
	},
	FileCreationFailed: (error) =>
		CorvaneError({
			title: '📄 File Creation Failed',
			description: 'Failed to create audio file for transcription. Please try again.',
			serviceError: error
		}),
	Unauthorized: withMessage(
		'🔑 Authentication Required',
		() =>
			'Your API key appears to be invalid or expired. Please update your API key in settings to continue transcribing.',
		UPDATE_KEY
	),
	RateLimit: withMessage('⏱️ Rate Limit Reached', () => 'Too many requests. Please try again later.'),
	ServiceUnavailable: withMessage(
		'🔧 Service Unavailable',
		(service, error) =>
			`The ${service} service is temporarily unavailable (Error ${(error as { status?: number }).status}). Please try again later.`
	),
	// Named service and what failed under the library's words ("Connection error." says neither).
	Connection: (error, service) => {
		const reason = (error as { cause?: { reason?: unknown } }).cause?.reason;
		const what = [error.message, typeof reason === 'string' && reason ? `(${reason})` : ''].filter(Boolean).join(' ');
		return CorvaneError({
			title: '🌐 Connection Issue',
			description: what
				? `Unable to connect to the ${service} service: ${what}`
				: `Unable to connect to the ${service} service. This could be a network issue or temporary service interruption.`,
			action: { type: 'more-details', error }
		});
	},
	BadRequest: withMessage('❌ Bad Request', (service) => `Invalid request to ${service} API.`),
	PermissionDenied: withMessage(
		'⛔ Permission Denied',
		() =>
			"Your account doesn't have access to this feature. This may be due to plan limitations or account restrictions."
	),
	NotFound: withMessage(
		'🔍 Not Found',
		() => 'The requested resource was not found. This might indicate an issue with the model or API endpoint.'
	),
	PayloadTooLarge: withMessage(
		'📦 Audio File Too Large',
		() =>
			'Your audio file exceeds the maximum size limit. Try splitting it into smaller segments or reducing the audio quality.'
	),
	UnsupportedMediaType: withMessage(
		'🎵 Unsupported Format',
		() =>
			"This audio format isn't supported. Please convert your file to MP3, WAV, M4A, or another common audio format."
	),
	UnprocessableEntity: withMessage(
		'⚠️ Invalid Input',
		() => 'The request was valid but the server cannot process it. Please check your audio file and parameters.'
	),
	Unexpected: withMessage('❌ Unexpected Error', () => 'An unexpected error occurred. Please try again.')
} satisfies Partial<Record<TranscriptionServiceError['name'], Builder>>;

type Tag = TranscriptionServiceError['name'];
type Mapping = Partial<Record<Tag, Builder>>;

const pick = (...tags: (keyof typeof builders)[]): Mapping => Object.fromEntries(tags.map((t) => [t, builders[t]]));

const common = pick('MissingApiKey', 'FileTooLarge');

const mappings: Record<CloudServiceName, Mapping> = {
	OpenAI: builders,
	Groq: pick(
		'MissingApiKey',
		'InvalidApiKeyFormat',
		'FileTooLarge',
		'FileCreationFailed',
		'BadRequest',
		'Unauthorized',
		'PermissionDenied',
		'NotFound',
		'UnprocessableEntity',
		'RateLimit',
		'ServiceUnavailable',
		'Connection',
		'Unexpected'
	),
	Mistral: {
		...pick(
			'MissingApiKey',
			'FileTooLarge',
			'FileCreationFailed',
			'Unauthorized',
			'RateLimit',
			'PayloadTooLarge',
			'BadRequest',
			'ServiceUnavailable',
			'Connection',
			'Unexpected'
		),
		InvalidResponse: () =>
			CorvaneError({
				title: '❌ Invalid Transcription Response',
				description: 'Mistral API returned an invalid response format.'
			})
	},
	Deepgram: {
		...pick(
			'MissingApiKey',
			'FileTooLarge',
			'Connection',
			'BadRequest',
			'Unauthorized',
			'PayloadTooLarge',
			'UnsupportedMediaType',
			'RateLimit',
			'ServiceUnavailable',
			'Unexpected'
		),
		Forbidden: builders.PermissionDenied,
		Parse: (error) =>
			CorvaneError({
				title: '🔍 Response Error',
				description: 'Received an unexpected response from Deepgram service. Please try again.',
				serviceError: error
			}),
		NoTranscriptDetected: () =>
			CorvaneError({
				title: '📝 No Transcription Found',
				description: 'No speech was detected in the audio file. Please check your audio and try again.'
			})
	},
	ElevenLabs: {
		...common,
		Unexpected: (error) =>
			CorvaneError({
				title: '🔧 Transcription Failed',
				description:
					'Unable to complete the transcription using ElevenLabs. This may be due to a service issue or unsupported audio format. Please try again.',
				serviceError: error
			})
	}
};

function toCorvane(service: CloudServiceName) {
	const mapping = mappings[service];
	// A tag the service never raises would be a wiring fault; it still reaches the user as unexpected.
	return (error: TranscriptionServiceError) => Err((mapping[error.name] ?? builders.Unexpected)(error, service));
}

export const openaiErrorToCorvaneErr = toCorvane('OpenAI');
export const groqErrorToCorvaneErr = toCorvane('Groq');
export const mistralErrorToCorvaneErr = toCorvane('Mistral');
export const deepgramErrorToCorvaneErr = toCorvane('Deepgram');
export const elevenlabsErrorToCorvaneErr = toCorvane('ElevenLabs');
