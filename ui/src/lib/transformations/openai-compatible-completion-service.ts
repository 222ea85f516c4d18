import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import {
	CompletionErr,
	type CompletionRequest,
	type CompletionResult,
	type CompletionService
} from './completion-error';

type ChatClient = {
	chat: {
		completions: {
			create(body: {
				model: string;
				messages: { role: 'system' | 'user'; content: string }[];
			}): Promise<{ choices: { message?: { content?: string | null } }[] }>;
		};
	};
};

type Library = {
	APIError: abstract new (...args: never[]) => Error & { status: number | undefined };
	APIConnectionError: abstract new (...args: never[]) => Error;
	create(config: {
		apiKey: string;
		baseURL: string;
		fetch: FetchFn;
		defaultHeaders?: Record<string, string>;
	}): ChatClient;
};

// The libraries are loaded on first use, so the page does not carry them until a step needs one.
export const openaiLibrary = async (): Promise<Library> => {
	const { default: OpenAI } = await import('openai');
	return {
		APIError: OpenAI.APIError,
		APIConnectionError: OpenAI.APIConnectionError,
		create: (config) => new OpenAI({ ...config, dangerouslyAllowBrowser: true, maxRetries: 0 }) as unknown as ChatClient
	};
};

export const groqLibrary = async (): Promise<Library> => {
	const { default: Groq } = await import('groq-sdk');
	return {
		APIError: Groq.APIError,
		APIConnectionError: Groq.APIConnectionError,
		create: (config) => new Groq({ ...config, dangerouslyAllowBrowser: true, maxRetries: 0 }) as unknown as ChatClient
	};
};

/** One chat completion, system prompt then user prompt, against any OpenAI-style endpoint. */
export async function completeChat(
	request: CompletionRequest & { baseURL: string },
	provider: { label: string; library: () => Promise<Library>; fetch: FetchFn; headers?: Record<string, string> }
): Promise<CompletionResult> {
	const library = await provider.library();
	try {
		const client = library.create({
			apiKey: request.apiKey,
			baseURL: request.baseURL,
			fetch: provider.fetch,
			defaultHeaders: provider.headers
		});
		const reply = await client.chat.completions.create({
			model: request.model,
			messages: [
				{ role: 'system', content: request.systemPrompt },
				{ role: 'user', content: request.userPrompt }
			]
		});
		const content = reply.choices[0]?.message?.content;
		if (!content) return CompletionErr.emptyResponse(provider.label);
		return Ok(content);
	} catch (error) {
		// The libraries name every error "Error"; the classes are what tell them apart.
		if (error instanceof library.APIConnectionError) return CompletionErr.connectionFailed(error);
		if (error instanceof library.APIError && error.status !== undefined) return CompletionErr.http(error.status, error);
		throw error;
	}
}

/** OpenAI, Groq and OpenRouter: fixed addresses (replaceable for tests). */
export class OpenaiCompatibleCompletionService implements CompletionService {
	constructor(
		private readonly provider: {
			label: string;
			library: () => Promise<Library>;
			baseURL: string;
			fetch: FetchFn;
			headers?: Record<string, string>;
		}
	) {}

	complete(request: CompletionRequest): Promise<CompletionResult> {
		return completeChat({ ...request, baseURL: this.provider.baseURL }, this.provider);
	}
}

/** A server of the user's choosing that speaks OpenAI's chat completions. */
export class CustomCompletionService {
	constructor(private readonly fetch: FetchFn) {}

	async complete(request: CompletionRequest & { baseUrl: string }): Promise<CompletionResult> {
		if (!request.baseUrl) return CompletionErr.missingParam('Custom provider base URL');
		if (!request.model) return CompletionErr.missingParam('Custom provider model name');
		return completeChat(
			{ ...request, baseURL: request.baseUrl },
			{ label: 'Custom', library: openaiLibrary, fetch: this.fetch }
		);
	}
}
