import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import { causeError, unavailable } from './failure-cause';
import { checkBeforeSending } from './pre-send-checks';
import { optionalLanguage, optionalTemperature } from './request-fields';
import { toUploadFile } from './upload-file';
import { type CloudTranscriptionOptions, type TranscriptionResult } from './transcription-service-error';

/** The parts of an OpenAI-style client library this wrapper uses. */
export type OpenaiStyleLibrary = {
	APIError: abstract new (...args: never[]) => Error & { status: number | undefined };
	APIConnectionError: abstract new (...args: never[]) => Error;
	create(config: { apiKey: string; baseURL: string; fetch: FetchFn }): {
		audio: {
			transcriptions: {
				create(body: {
					file: File;
					model: string;
					language?: string;
					prompt?: string;
					temperature?: number;
				}): Promise<{ text: string }>;
			};
		};
	};
};

const STATUS_TAGS = {
	400: 'BadRequest',
	401: 'Unauthorized',
	403: 'PermissionDenied',
	404: 'NotFound',
	413: 'PayloadTooLarge',
	415: 'UnsupportedMediaType',
	422: 'UnprocessableEntity',
	429: 'RateLimit'
} as const;

/**
 * OpenAI and Groq speak the same transcription endpoint through look-alike client libraries;
 * they differ in their address, key prefixes and which statuses they name.
 */
export async function transcribeOpenaiStyle(
	blob: Blob,
	options: CloudTranscriptionOptions,
	service: {
		name: 'OpenAI' | 'Groq';
		/** Loaded on first use, so the page does not carry the library until a transcription needs it. */
		library: () => Promise<OpenaiStyleLibrary>;
		defaultBaseURL: string;
		fetch: FetchFn;
		/** Statuses this service reports by name; the rest are unexpected. */
		namedStatuses: readonly (keyof typeof STATUS_TAGS)[];
	}
): Promise<TranscriptionResult> {
	const customEndpoint = options.baseURL?.trim() ?? '';
	// A self-run compatible server may take any key, even none: only the vendor's keys are checked.
	const checked = checkBeforeSending(blob, {
		service: service.name,
		apiKey: options.apiKey,
		maxMb: 25,
		skipKeyCheck: customEndpoint !== ''
	});
	if (checked.error) return checked;
	const file = toUploadFile(blob);
	if (file.error) return file;

	const secret = options.apiKey;
	const library = await service.library();
	try {
		const client = library.create({
			apiKey: options.apiKey,
			baseURL: customEndpoint || service.defaultBaseURL,
			fetch: service.fetch
		});
		const response = await client.audio.transcriptions.create({
			file: file.data,
			model: options.modelName,
			language: optionalLanguage(options.outputLanguage),
			prompt: options.prompt || undefined,
			temperature: optionalTemperature(options.temperature)
		});
		return Ok(response.text.trim());
	} catch (error) {
		// Both libraries name every error "Error": only the classes tell them apart.
		if (error instanceof library.APIConnectionError) return causeError('Connection', error, secret);
		if (!(error instanceof library.APIError) || error.status === undefined)
			return causeError('Unexpected', error, secret);
		const status = error.status;
		if (status >= 500) return unavailable(error, status, secret);
		const tag = service.namedStatuses.find((s) => s === status);
		return causeError(tag ? STATUS_TAGS[tag] : 'Unexpected', error, secret);
	}
}
