import type { FetchFn } from '$lib/http/plugin-fetch';
import { transcribeOpenaiStyle } from './openai-style-transcription';
import type { CloudTranscriptionOptions, TranscriptionResult } from './transcription-service-error';

export const OPENAI_BASE_URL = 'https://api.openai.com/v1';

export class OpenaiTranscriptionService {
	readonly #fetch: FetchFn;
	readonly #baseURL: string;

	/** `baseURL` stands for OpenAI's own address (tests point it at a loopback server). */
	constructor({ fetch, baseURL = OPENAI_BASE_URL }: { fetch: FetchFn; baseURL?: string }) {
		this.#fetch = fetch;
		this.#baseURL = baseURL;
	}

	transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		return transcribeOpenaiStyle(blob, options, {
			name: 'OpenAI',
			defaultBaseURL: this.#baseURL,
			fetch: this.#fetch,
			namedStatuses: [400, 401, 403, 404, 413, 415, 422, 429],
			library: async () => {
				const { default: OpenAI } = await import('openai');
				return {
					APIError: OpenAI.APIError,
					APIConnectionError: OpenAI.APIConnectionError,
					create: (config) => new OpenAI({ ...config, dangerouslyAllowBrowser: true })
				};
			}
		});
	}
}
