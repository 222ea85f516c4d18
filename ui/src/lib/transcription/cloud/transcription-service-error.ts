import { defineErrors, type TaggedError } from '$lib/result/errors';
import type { Result } from '$lib/result/result';

export type CloudServiceName = 'OpenAI' | 'Groq' | 'Mistral' | 'Deepgram' | 'ElevenLabs';

type WithCause = { cause: unknown };

/** Every tag a cloud wrapper can answer; each service uses the subset its mapper lists. */
export type TranscriptionServiceErrorTags = {
	MissingApiKey: object;
	InvalidApiKeyFormat: object;
	FileTooLarge: { sizeMb: number; maxMb: number };
	FileCreationFailed: WithCause;
	BadRequest: WithCause;
	Unauthorized: WithCause;
	PermissionDenied: WithCause;
	Forbidden: WithCause;
	NotFound: WithCause;
	PayloadTooLarge: WithCause;
	UnsupportedMediaType: WithCause;
	UnprocessableEntity: WithCause;
	RateLimit: WithCause;
	ServiceUnavailable: WithCause & { status: number };
	Connection: WithCause;
	Parse: WithCause;
	NoTranscriptDetected: object;
	InvalidResponse: WithCause;
	Unexpected: WithCause;
};

export type TranscriptionServiceError = {
	[K in keyof TranscriptionServiceErrorTags & string]: TaggedError<K, TranscriptionServiceErrorTags[K]>;
}[keyof TranscriptionServiceErrorTags & string];

export const ServiceError = defineErrors<TranscriptionServiceErrorTags>([
	'MissingApiKey',
	'InvalidApiKeyFormat',
	'FileTooLarge',
	'FileCreationFailed',
	'BadRequest',
	'Unauthorized',
	'PermissionDenied',
	'Forbidden',
	'NotFound',
	'PayloadTooLarge',
	'UnsupportedMediaType',
	'UnprocessableEntity',
	'RateLimit',
	'ServiceUnavailable',
	'Connection',
	'Parse',
	'NoTranscriptDetected',
	'InvalidResponse',
	'Unexpected'
]);

/** Options every cloud wrapper takes (see the transcription settings). */
export type CloudTranscriptionOptions = {
	outputLanguage: string;
	prompt: string;
	/** Decimal text; sent as a number, and not at all when empty. */
	temperature: string;
	apiKey: string;
	modelName: string;
	/** A replacement for the service's own address (OpenAI and Groq only); empty means none. */
	baseURL?: string;
};

export type TranscriptionResult = Result<string, TranscriptionServiceError>;
