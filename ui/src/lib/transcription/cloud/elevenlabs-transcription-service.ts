import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import { causeError } from './failure-cause';
import { checkBeforeSending } from './pre-send-checks';
import { optionalLanguage } from './request-fields';
import { type CloudTranscriptionOptions, type TranscriptionResult } from './transcription-service-error';

export const ELEVENLABS_BASE_URL = 'https://api.elevenlabs.io';

export class ElevenLabsTranscriptionService {
	readonly #fetch: FetchFn;
	readonly #baseUrl: string;

	constructor({ fetch, baseUrl = ELEVENLABS_BASE_URL }: { fetch: FetchFn; baseUrl?: string }) {
		this.#fetch = fetch;
		this.#baseUrl = baseUrl;
	}

	async transcribe(blob: Blob, options: CloudTranscriptionOptions): Promise<TranscriptionResult> {
		const checked = checkBeforeSending(blob, { service: 'ElevenLabs', apiKey: options.apiKey, maxMb: 1000 });
		if (checked.error) return checked;
		try {
			// Only the speech-to-text client, loaded on first use: the package's main entry also
			// loads its Node-only helpers (audio playback, realtime servers), which a web view cannot run.
			const { SpeechToTextClient } = await import('@elevenlabs/elevenlabs-js/api/resources/speechToText/client/Client');
			const client = new SpeechToTextClient({ apiKey: options.apiKey, baseUrl: this.#baseUrl, fetch: this.#fetch });
			const response = await client.convert({
				file: blob,
				modelId: options.modelName,
				languageCode: optionalLanguage(options.outputLanguage),
				tagAudioEvents: false,
				diarize: true
			});
			return Ok((response as { text: string }).text.trim());
		} catch (error) {
			return causeError('Unexpected', error, options.apiKey);
		}
	}
}
