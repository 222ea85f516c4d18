import mime from 'mime/lite';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Err, Ok, type Result } from '$lib/result/result';
import { redactSecret } from '$lib/http/redact-secret';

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

export const MB = 1_048_576;

export const KEY_PREFIXES = {
	OpenAI: ['sk-'],
	Groq: ['gsk_', 'xai-']
} as const;

export const quotedPrefixes = (service: keyof typeof KEY_PREFIXES) =>
	KEY_PREFIXES[service].map((p) => `"${p}"`).join(' or ');

/** The key test made before any traffic: present, and for OpenAI and Groq with the vendor's prefix. */
export function checkApiKey(service: CloudServiceName, apiKey: string): Result<void, TranscriptionServiceError> {
	if (!apiKey) return ServiceError.MissingApiKey({ message: `${service} API key is required` });
	if (service === 'OpenAI' || service === 'Groq') {
		if (!KEY_PREFIXES[service].some((prefix) => apiKey.startsWith(prefix)))
			return ServiceError.InvalidApiKeyFormat({
				message: `${service} API keys must start with ${quotedPrefixes(service)}`
			});
	}
	return Ok(undefined);
}

export function checkSize(blob: Blob, maxMb: number): Result<void, TranscriptionServiceError> {
	const sizeMb = blob.size / MB;
	if (sizeMb > maxMb)
		return ServiceError.FileTooLarge({
			message: `File size ${sizeMb.toFixed(1)}MB exceeds ${maxMb}MB limit`,
			sizeMb,
			maxMb
		});
	return Ok(undefined);
}

/** The checks every wrapper makes before any traffic, in order: the key (unless skipped), then the size. */
export function checkBeforeSending(
	blob: Blob,
	{ service, apiKey, maxMb, skipKeyCheck = false }: { service: CloudServiceName; apiKey: string; maxMb: number; skipKeyCheck?: boolean }
): Result<void, TranscriptionServiceError> {
	if (!skipKeyCheck) {
		const key = checkApiKey(service, apiKey);
		if (key.error) return key;
	}
	return checkSize(blob, maxMb);
}

const EXTENSION_FIXES: Record<string, string> = { weba: 'webm', oga: 'ogg' };

/** `recording.<ext>` from the MIME database; "mp3" when the type has no known extension. */
export function uploadFileName(type: string): string {
	const ext = (type && mime.getExtension(type)) || 'mp3';
	return `recording.${EXTENSION_FIXES[ext] ?? ext}`;
}

export function toUploadFile(blob: Blob): Result<File, TranscriptionServiceError> {
	try {
		return Ok(new File([blob], uploadFileName(blob.type), { type: blob.type }));
	} catch (cause) {
		return ServiceError.FileCreationFailed({
			message: `Failed to create audio file for transcription: ${extractErrorMessage(cause)}`,
			cause
		});
	}
}

export const optionalLanguage = (language: string) => (language && language !== 'auto' ? language : undefined);
export const optionalTemperature = (temperature: string) =>
	temperature.trim() === '' ? undefined : Number(temperature);

/**
 * A client library's error as plain data that is safe to show and keep: its class name, message,
 * status and body, with every occurrence of the API key blanked. The libraries' own error objects
 * hold the request (and so the key) and are never passed on.
 */
export function safeCause(error: unknown, secret: string): unknown {
	const e = error as Error & { status?: unknown; statusCode?: unknown; error?: unknown; body?: unknown };
	const plain =
		error instanceof Error
			? {
					// Some libraries call every error "Error"; their class names say more.
					name: e.name !== 'Error' ? e.name : e.constructor.name,
					message: error.message,
					...(typeof e.status === 'number' ? { status: e.status } : {}),
					...(typeof e.statusCode === 'number' ? { status: e.statusCode } : {}),
					...(e.error !== undefined ? { body: e.error } : typeof e.body === 'string' ? { body: e.body } : {}),
					...(causeChain(error) ? { reason: causeChain(error) } : {})
				}
			: error;
	return redactSecret(plain, secret);
}

/**
 * What lies under an error: the messages of its causes, outermost first ("fetch failed: connect
 * ECONNREFUSED 127.0.0.1:443"). A library's "Connection error." alone does not say what failed.
 */
export function causeChain(error: Error): string {
	const messages: string[] = [];
	let cause: unknown = error.cause;
	for (let depth = 0; cause != null && depth < 5; depth++) {
		const text = cause instanceof Error ? cause.message : typeof cause === 'string' ? cause : '';
		if (text && !messages.includes(text) && text !== error.message) messages.push(text);
		cause = cause instanceof Error ? cause.cause : undefined;
	}
	return messages.join(': ');
}

/** The tagged error for a failure the library reported, with its message and cause scrubbed. */
type CauseTag = Exclude<
	keyof TranscriptionServiceErrorTags,
	'MissingApiKey' | 'InvalidApiKeyFormat' | 'FileTooLarge' | 'FileCreationFailed' | 'ServiceUnavailable' | 'NoTranscriptDetected' | 'InvalidResponse'
>;

export function causeError(
	tag: CauseTag,
	error: unknown,
	secret: string
): Err<TranscriptionServiceError> {
	const message = redactSecret(extractErrorMessage(error), secret);
	return ServiceError[tag]({ message, cause: safeCause(error, secret) }) as Err<TranscriptionServiceError>;
}

export function unavailable(error: unknown, status: number, secret: string): Err<TranscriptionServiceError> {
	return ServiceError.ServiceUnavailable({
		message: redactSecret(extractErrorMessage(error), secret),
		cause: safeCause(error, secret),
		status
	}) as Err<TranscriptionServiceError>;
}
