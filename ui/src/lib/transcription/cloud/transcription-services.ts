import { HttpService } from '$lib/http/http-service';
import type { FetchFn } from '$lib/http/plugin-fetch';
import { DeepgramTranscriptionService } from './deepgram-transcription-service';
import { ElevenLabsTranscriptionService } from './elevenlabs-transcription-service';
import { GroqTranscriptionService } from './groq-transcription-service';
import { MistralTranscriptionService } from './mistral-transcription-service';
import { OpenaiTranscriptionService } from './openai-transcription-service';
import { SpeachesTranscriptionService } from './speaches-transcription-service';

/** Replacements for the services' own addresses; only tests set them. */
export type CloudOrigins = Partial<{
	openai: string;
	groq: string;
	mistral: string;
	deepgram: string;
	elevenlabs: string;
}>;

/**
 * The cloud wrappers, each on the network route it takes in the desktop form: OpenAI, Groq,
 * Deepgram and the self-hosted server through the native HTTP client (`nativeFetch`), Mistral and
 * ElevenLabs through the web view's own fetch (`pageFetch`). In a plain browser both are the page's.
 */
export function createTranscriptionServices({
	nativeFetch,
	pageFetch,
	origins = {}
}: {
	nativeFetch: FetchFn;
	pageFetch: FetchFn;
	origins?: CloudOrigins;
}) {
	const http = new HttpService(nativeFetch);
	return {
		openai: new OpenaiTranscriptionService({ fetch: nativeFetch, baseURL: origins.openai }),
		groq: new GroqTranscriptionService({ fetch: nativeFetch, baseURL: origins.groq }),
		mistral: new MistralTranscriptionService({ fetch: pageFetch, serverURL: origins.mistral }),
		deepgram: new DeepgramTranscriptionService({ http, origin: origins.deepgram }),
		elevenlabs: new ElevenLabsTranscriptionService({ fetch: pageFetch, baseUrl: origins.elevenlabs }),
		speaches: new SpeachesTranscriptionService({ http })
	};
}

export type TranscriptionServices = ReturnType<typeof createTranscriptionServices>;
