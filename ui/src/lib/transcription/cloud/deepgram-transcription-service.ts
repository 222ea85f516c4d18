import { z } from 'zod';
import type { HttpService } from '$lib/http/http-service';
import { Ok } from '$lib/result/result';
import { causeError, unavailable } from './failure-cause';
import { checkBeforeSending } from './pre-send-checks';
import { optionalLanguage } from './request-fields';
import { ServiceError, type CloudTranscriptionOptions, type TranscriptionResult } from './transcription-service-error';

export const DEEPGRAM_ORIGIN = 'https://api.deepgram.com';

const DeepgramResponse = z.object({
	results: z.object({
		channels: z.array(
			z.object({
				alternatives: z.array(z.object({ transcript: z.string(), confidence: z.number().optional() }))
			})
		)
	})
});

const STATUS_TAGS = {
	400: 'BadRequest',
	401: 'Unauthorized',
	403: 'Forbidden',
	413: 'PayloadTooLarge',
	415: 'UnsupportedMediaType',
	429: 'RateLimit'
} as const;

/** The listen query, in the order the service documents it. */
export function deepgramQuery(options: CloudTranscriptionOptions): URLSearchParams {
	const query = new URLSearchParams({
		model: options.modelName,
		smart_format: 'true',
		punctuate: 'true',
		paragraphs: 'true'
	});
	const language = optionalLanguage(options.outputLanguage);
	if (language) query.append('language', language);
	// Nova-3 models take key terms; older models take keywords.
	if (options.prompt)
		query.append(options.modelName.toLowerCase().includes('nova-3') ? 'keyterm' : 'keywords', options.prompt);
	return query;
}

export class DeepgramTranscriptionService {
	readonly #http: HttpService;
	readonly #origin: string;

	constructor({ http, origin = DEEPGRAM_ORIGIN }: { http: HttpService; origin?: string }) {
		this.#http = http;
		this.#origin = origin;
	}

	async transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		const checked = checkBeforeSending(blob, { service: 'Deepgram', apiKey: options.apiKey, maxMb: 500 });
		if (checked.error) return checked;

		const secret = options.apiKey;
		const { data, error } = await this.#http.post({
			url: `${this.#origin}/v1/listen?${deepgramQuery(options)}`,
			body: blob,
			schema: DeepgramResponse,
			headers: { Authorization: `Token ${options.apiKey}`, 'Content-Type': blob.type || 'audio/*' }
		});
		if (error) {
			switch (error.name) {
				case 'Connection':
				case 'Parse':
					return causeError(error.name, error, secret);
				case 'Response': {
					if (error.status >= 500) return unavailable(error, error.status, secret);
					const tag = STATUS_TAGS[error.status as keyof typeof STATUS_TAGS];
					return causeError(tag ?? 'Unexpected', error, secret);
				}
			}
		}
		const transcript = data.results.channels[0]?.alternatives[0]?.transcript;
		if (!transcript) return ServiceError.NoTranscriptDetected({ message: 'No speech was detected in the audio file' });
		return Ok(transcript.trim());
	}
}
