import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import {
	CompletionErr,
	type CompletionRequest,
	type CompletionResult,
	type CompletionService
} from './completion-error';

export class GoogleCompletionService implements CompletionService {
	constructor(private readonly options: { fetch: FetchFn; baseUrl?: string }) {}

	async complete({ apiKey, model, systemPrompt, userPrompt }: CompletionRequest): Promise<CompletionResult> {
		const { ApiError, GoogleGenAI } = await import('@google/genai');
		try {
			const client = new GoogleGenAI({
				apiKey,
				httpOptions: { baseUrl: this.options.baseUrl, fetch: this.options.fetch, retryOptions: { attempts: 1 } }
			});
			const reply = await client.models.generateContent({
				model,
				contents: `${systemPrompt}\n${userPrompt}`,
				config: { temperature: 0 }
			});
			const text = reply.text;
			if (!text) return CompletionErr.emptyResponse('Google');
			return Ok(text);
		} catch (error) {
			if (error instanceof ApiError) return CompletionErr.http(error.status ?? 0, error);
			throw error;
		}
	}
}
