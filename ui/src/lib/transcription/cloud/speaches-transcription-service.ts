import { z } from 'zod';
import type { HttpService, HttpServiceError } from '$lib/http/http-service';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { Ok, type Result } from '$lib/result/result';
import { optionalLanguage } from './request-fields';
import { toUploadFile } from './upload-file';

export type SpeachesOptions = {
	outputLanguage: string;
	prompt: string;
	temperature: string;
	modelId: string;
	baseUrl: string;
};

const SpeachesResponse = z.union([
	z.object({ error: z.object({ message: z.string() }) }),
	z.object({ text: z.string() })
]);

const UPDATE_KEY = { type: 'link', label: 'Update API key', href: '/settings/transcription' } as const;

/** A failure of the self-hosted server, as the user reads it. */
function speachesFailure(error: HttpServiceError): Result<never, CorvaneError> {
	if (error.name === 'Connection')
		return CorvaneErr({
			title: '🌐 Connection Issue',
			description:
				'Unable to connect to the transcription service. This could be a network issue or temporary service interruption. Please try again in a moment.',
			serviceError: error
		});
	if (error.name === 'Parse')
		return CorvaneErr({
			title: '🔍 Response Error',
			description:
				'Received an unexpected response from the transcription service. This is usually temporary - please try again.',
			serviceError: error
		});
	const { status } = error;
	switch (status) {
		case 401:
			return CorvaneErr({
				title: '🔑 Authentication Required',
				description:
					'Your API key appears to be invalid or expired. Please update your API key in settings to continue transcribing.',
				action: UPDATE_KEY
			});
		case 403:
			return CorvaneErr({
				title: '⛔ Access Restricted',
				description:
					"Your account doesn't have access to this feature. This may be due to plan limitations or account restrictions. Please check your account status.",
				serviceError: error
			});
		case 413:
			return CorvaneErr({
				title: '📦 Audio File Too Large',
				description:
					'Your audio file exceeds the maximum size limit (typically 25MB). Try splitting it into smaller segments or reducing the audio quality.',
				serviceError: error
			});
		case 415:
			return CorvaneErr({
				title: '🎵 Unsupported Format',
				description:
					"This audio format isn't supported. Please convert your file to MP3, WAV, M4A, or another common audio format.",
				serviceError: error
			});
		case 429:
			return CorvaneErr({ title: '⏱️ Rate Limit Reached', description: error.message, action: UPDATE_KEY });
	}
	if (status >= 500)
		return CorvaneErr({
			title: '🔧 Service Unavailable',
			description: `The transcription service is temporarily unavailable (Error ${status}). Please try again in a few minutes.`,
			serviceError: error
		});
	return CorvaneErr({
		title: '❌ Request Failed',
		description: `The request failed with error ${status}. This may be temporary - please try again. If the problem persists, please contact support.`,
		serviceError: error
	});
}

/** A server on the user's own machine or network that speaks OpenAI's transcription endpoint. */
export class SpeachesTranscriptionService {
	readonly #http: HttpService;

	constructor({ http }: { http: HttpService }) {
		this.#http = http;
	}

	async transcribe(blob: Blob, options: SpeachesOptions): Promise<Result<string, CorvaneError>> {
		const file = toUploadFile(blob);
		if (file.error)
			return CorvaneErr({
				title: '❓ Unexpected Error',
				description:
					'An unexpected error occurred during transcription. Please try again, and contact support if the issue continues.',
				serviceError: file.error
			});
		const form = new FormData();
		form.append('file', file.data);
		form.append('model', options.modelId);
		const language = optionalLanguage(options.outputLanguage);
		if (language) form.append('language', language);
		if (options.prompt) form.append('prompt', options.prompt);
		if (options.temperature.trim() !== '') form.append('temperature', options.temperature);

		const { data, error } = await this.#http.post({
			url: `${options.baseUrl.replace(/\/+$/, '')}/v1/audio/transcriptions`,
			body: form,
			schema: SpeachesResponse
		});
		if (error) return speachesFailure(error);
		// The server reports some failures in a success answer.
		if ('error' in data) return CorvaneErr({ title: '🔧 Speaches Connection Issue', description: data.error.message });
		return Ok(data.text.trim());
	}
}
