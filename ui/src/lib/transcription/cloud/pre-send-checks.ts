import { Ok, type Result } from '$lib/result/result';
import { type CloudServiceName, type TranscriptionServiceError, ServiceError } from './transcription-service-error';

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
	{
		service,
		apiKey,
		maxMb,
		skipKeyCheck = false
	}: { service: CloudServiceName; apiKey: string; maxMb: number; skipKeyCheck?: boolean }
): Result<void, TranscriptionServiceError> {
	if (!skipKeyCheck) {
		const key = checkApiKey(service, apiKey);
		if (key.error) return key;
	}
	return checkSize(blob, maxMb);
}
