import { extractErrorMessage } from '$lib/result/errors';
import type { Err } from '$lib/result/result';
import { redactSecret } from '$lib/http/redact-secret';
import {
	type TranscriptionServiceErrorTags,
	type TranscriptionServiceError,
	ServiceError
} from './transcription-service-error';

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
	| 'MissingApiKey'
	| 'InvalidApiKeyFormat'
	| 'FileTooLarge'
	| 'FileCreationFailed'
	| 'ServiceUnavailable'
	| 'NoTranscriptDetected'
	| 'InvalidResponse'
>;

export function causeError(tag: CauseTag, error: unknown, secret: string): Err<TranscriptionServiceError> {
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
