import type { FetchFn } from '$lib/http/plugin-fetch';
import { Ok } from '$lib/result/result';
import {
	CompletionErr,
	type CompletionRequest,
	type CompletionResult,
	type CompletionService
} from './completion-error';

export const ANTHROPIC_BASE_URL = 'https://api.anthropic.com';

export class AnthropicCompletionService implements CompletionService {
	constructor(private readonly options: { fetch: FetchFn; baseURL?: string }) {}

	async complete({ apiKey, model, systemPrompt, userPrompt }: CompletionRequest): Promise<CompletionResult> {
		const { default: Anthropic } = await import('@anthropic-ai/sdk');
		try {
			const client = new Anthropic({
				apiKey,
				baseURL: this.options.baseURL ?? ANTHROPIC_BASE_URL,
				fetch: this.options.fetch,
				dangerouslyAllowBrowser: true,
				maxRetries: 0
			});
			const reply = await client.messages.create({
				model,
				system: systemPrompt,
				messages: [{ role: 'user', content: userPrompt }],
				max_tokens: 1024
			});
			const text = reply.content.map((block) => (block.type === 'text' ? block.text : '')).join('');
			if (!text) return CompletionErr.emptyResponse('Anthropic');
			return Ok(text);
		} catch (error) {
			if (error instanceof Anthropic.APIConnectionError) return CompletionErr.connectionFailed(error);
			if (error instanceof Anthropic.APIError && error.status !== undefined)
				return CompletionErr.http(error.status, error);
			throw error;
		}
	}
}
