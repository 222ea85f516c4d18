import type { FetchFn } from '$lib/http/plugin-fetch';
import { AnthropicCompletionService } from './anthropic-completion-service';
import { GoogleCompletionService } from './google-completion-service';
import {
	CustomCompletionService,
	groqLibrary,
	OpenaiCompatibleCompletionService,
	openaiLibrary
} from './openai-compatible-completion-service';

/** The project's public page, which OpenRouter shows as the calling application. */
export const PROJECT_PAGE = 'https://github.com/voxquill/voxquill';

export type CompletionOrigins = Partial<{
	openai: string;
	groq: string;
	anthropic: string;
	google: string;
	openrouter: string;
}>;

/**
 * The completion services. Every one but Google's sends through the native HTTP client
 * (`nativeFetch`); Google's uses the web view's own fetch. `origins` replaces the providers' own
 * addresses (tests only).
 */
export function createCompletionServices({
	nativeFetch,
	pageFetch,
	origins = {}
}: {
	nativeFetch: FetchFn;
	pageFetch: FetchFn;
	origins?: CompletionOrigins;
}) {
	return {
		openai: new OpenaiCompatibleCompletionService({
			label: 'OpenAI',
			library: openaiLibrary,
			baseURL: origins.openai ?? 'https://api.openai.com/v1',
			fetch: nativeFetch
		}),
		groq: new OpenaiCompatibleCompletionService({
			label: 'Groq',
			library: groqLibrary,
			baseURL: origins.groq ?? 'https://api.groq.com',
			fetch: nativeFetch
		}),
		openrouter: new OpenaiCompatibleCompletionService({
			label: 'OpenRouter',
			library: openaiLibrary,
			baseURL: origins.openrouter ?? 'https://openrouter.ai/api/v1',
			fetch: nativeFetch,
			headers: { 'HTTP-Referer': PROJECT_PAGE, 'X-Title': 'VoxQuill' }
		}),
		anthropic: new AnthropicCompletionService({ fetch: nativeFetch, baseURL: origins.anthropic }),
		google: new GoogleCompletionService({ fetch: pageFetch, baseUrl: origins.google }),
		custom: new CustomCompletionService(nativeFetch)
	};
}

export type CompletionServices = ReturnType<typeof createCompletionServices>;
