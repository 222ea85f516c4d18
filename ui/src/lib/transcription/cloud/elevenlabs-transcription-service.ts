import { ElevenLabsClient } from '@elevenlabs/elevenlabs-js';
import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import {
	causeError,
	checkApiKey,
	checkSize,
	optionalLanguage,
	type CloudTranscriptionOptions,
	type TranscriptionResult
} from './service-errors';

export const ELEVENLABS_BASE_URL = 'https://api.elevenlabs.io';

export class ElevenLabsTranscriptionService {
	readonly #fetch: FetchFn;
	readonly #baseUrl: string;

	constructor({ fetch, baseUrl = ELEVENLABS_BASE_URL }: { fetch: FetchFn; baseUrl?: string }) {
		this.#fetch = fetch;
		this.#baseUrl = baseUrl;
	}

	async transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		const key = checkApiKey('ElevenLabs', options.apiKey);
		if (key.error) return key;
		const size = checkSize(blob, 1000);
		if (size.error) return size;
		try {
			const client = new ElevenLabsClient({ apiKey: options.apiKey, baseUrl: this.#baseUrl, fetch: this.#fetch });
			const response = await client.speechToText.convert(
				{
					file: blob,
					modelId: options.modelName,
					languageCode: optionalLanguage(options.outputLanguage),
					tagAudioEvents: false,
					diarize: true
				},
				{ maxRetries: 0 }
			);
			return Ok((response as { text: string }).text.trim());
		} catch (error) {
			return causeError('Unexpected', error, options.apiKey);
		}
	}
}
