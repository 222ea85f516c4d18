import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import { causeError, safeCause, unavailable } from './failure-cause';
import { checkBeforeSending } from './pre-send-checks';
import { optionalLanguage, optionalTemperature } from './request-fields';
import { ServiceError, type CloudTranscriptionOptions, type TranscriptionResult } from './transcription-service-error';
import { toUploadFile } from './upload-file';

export const MISTRAL_SERVER_URL = 'https://api.mistral.ai';

const STATUS_TAGS = { 400: 'BadRequest', 401: 'Unauthorized', 413: 'PayloadTooLarge', 429: 'RateLimit' } as const;

export class MistralTranscriptionService {
	readonly #fetch: FetchFn;
	readonly #serverURL: string;

	constructor({ fetch, serverURL = MISTRAL_SERVER_URL }: { fetch: FetchFn; serverURL?: string }) {
		this.#fetch = fetch;
		this.#serverURL = serverURL;
	}

	async transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		const checked = checkBeforeSending(blob, { service: 'Mistral', apiKey: options.apiKey, maxMb: 25 });
		if (checked.error) return checked;
		const file = toUploadFile(blob);
		if (file.error) return file;

		const secret = options.apiKey;
		// Loaded on first use: the page does not carry the client until a transcription needs it.
		const [{ Mistral }, { HTTPClient }, { ConnectionError, MistralError, ResponseValidationError }] = await Promise.all(
			[
				import('@mistralai/mistralai'),
				import('@mistralai/mistralai/lib/http'),
				import('@mistralai/mistralai/models/errors')
			]
		);
		try {
			const client = new Mistral({
				apiKey: options.apiKey,
				serverURL: this.#serverURL,
				httpClient: new HTTPClient({
					fetcher: (input, init) => this.#fetch(input, init)
				})
			});
			const response = await client.audio.transcriptions.complete({
				file: file.data,
				model: options.modelName,
				language: optionalLanguage(options.outputLanguage),
				temperature: optionalTemperature(options.temperature)
			});
			const text: unknown = response.text;
			if (typeof text !== 'string') return invalidResponse(response, secret);
			return Ok(text.trim());
		} catch (error) {
			// A success answer that does not hold the transcript is the library's validation error.
			if (error instanceof ResponseValidationError) return invalidResponse(error, secret);
			if (error instanceof ConnectionError) return causeError('Connection', error, secret);
			if (!(error instanceof MistralError)) return causeError('Unexpected', error, secret);
			const status = error.statusCode;
			if (status >= 500) return unavailable(error, status, secret);
			const tag = STATUS_TAGS[status as keyof typeof STATUS_TAGS];
			return causeError(tag ?? 'Unexpected', error, secret);
		}
	}
}

const invalidResponse = (cause: unknown, secret: string): TranscriptionResult =>
	ServiceError.InvalidResponse({
		message: 'Mistral API returned an invalid response format',
		cause: safeCause(cause, secret)
	});
