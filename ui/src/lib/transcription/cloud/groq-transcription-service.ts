import type { FetchFn } from '$lib/http/plugin-fetch';
import { transcribeOpenaiStyle } from './openai-style-transcription';
import type { CloudTranscriptionOptions, TranscriptionResult } from './transcription-service-error';

export const GROQ_BASE_URL = 'https://api.groq.com';

export class GroqTranscriptionService {
	readonly #fetch: FetchFn;
	readonly #baseURL: string;

	constructor({ fetch, baseURL = GROQ_BASE_URL }: { fetch: FetchFn; baseURL?: string }) {
		this.#fetch = fetch;
		this.#baseURL = baseURL;
	}

	transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		return transcribeOpenaiStyle(blob, options, {
			name: 'Groq',
			defaultBaseURL: this.#baseURL,
			fetch: this.#fetch,
			// Groq has no named case for 413 and 415: they are reported as unexpected.
			namedStatuses: [400, 401, 403, 404, 422, 429],
			library: async () => {
				const { default: Groq } = await import('groq-sdk');
				return {
					APIError: Groq.APIError,
					APIConnectionError: Groq.APIConnectionError,
					create: (config) => new Groq({ ...config, dangerouslyAllowBrowser: true })
				};
			}
		});
	}
}
