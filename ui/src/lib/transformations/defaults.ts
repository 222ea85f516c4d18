import { nanoid } from 'nanoid';
import type { Transformation, TransformationStep } from '$lib/workspace/schemas';

export const nowIso = () => new Date().toISOString();

export function generateDefaultTransformation(): Transformation {
	const now = nowIso();
	return { id: nanoid(), title: '', description: '', createdAt: now, updatedAt: now, _v: 1 };
}

export function generateDefaultStep({
	transformationId,
	order
}: {
	transformationId: string;
	order: number;
}): TransformationStep {
	return {
		id: nanoid(),
		transformationId,
		order,
		type: 'prompt_transform',
		inferenceProvider: 'Google',
		openaiModel: 'gpt-4o',
		groqModel: 'llama-3.3-70b-versatile',
		anthropicModel: 'claude-sonnet-4-0',
		googleModel: 'gemini-2.5-flash',
		openrouterModel: 'mistralai/mixtral-8x7b',
		customModel: '',
		customBaseUrl: '',
		systemPromptTemplate: '',
		userPromptTemplate: '',
		findText: '',
		replaceText: '',
		useRegex: false,
		_v: 1
	};
}

export const PROVIDER_LABELS: Record<TransformationStep['inferenceProvider'], string> = {
	OpenAI: 'OpenAI',
	Groq: 'Groq',
	Anthropic: 'Anthropic',
	Google: 'Google',
	OpenRouter: 'OpenRouter',
	Custom: 'Custom (OpenAI-compatible)'
};

/** Models the editor offers; OpenRouter and Custom take free text. */
export const PROVIDER_MODELS = {
	OpenAI: [
		'gpt-5',
		'gpt-5-mini',
		'gpt-4.1',
		'gpt-4.1-mini',
		'gpt-4.1-nano',
		'gpt-4o',
		'gpt-4o-mini',
		'o3',
		'o3-pro',
		'o3-mini',
		'o4-mini'
	],
	Groq: [
		'gemma2-9b-it',
		'meta-llama/llama-guard-4-12b',
		'llama-3.3-70b-versatile',
		'llama-3.1-8b-instant',
		'deepseek-r1-distill-llama-70b',
		'meta-llama/llama-4-maverick-17b-128e-instruct',
		'meta-llama/llama-4-scout-17b-16e-instruct',
		'meta-llama/llama-prompt-guard-2-22m',
		'meta-llama/llama-prompt-guard-2-86m',
		'mistral-saba-24b',
		'qwen-qwq-32b',
		'qwen/qwen3-32b'
	],
	Anthropic: [
		'claude-sonnet-4-5-20250929',
		'claude-sonnet-4-5',
		'claude-haiku-4-5-20251001',
		'claude-haiku-4-5',
		'claude-opus-4-1-20250805',
		'claude-opus-4-1',
		'claude-sonnet-4-20250514',
		'claude-sonnet-4-0',
		'claude-opus-4-20250514',
		'claude-opus-4-0',
		'claude-3-7-sonnet-20250219',
		'claude-3-7-sonnet-latest',
		'claude-3-5-haiku-20241022',
		'claude-3-5-haiku-latest',
		'claude-3-haiku-20240307'
	],
	Google: [
		'gemini-2.5-pro',
		'gemini-2.5-flash',
		'gemini-2.5-flash-lite-preview-06-17',
		'gemini-pro-latest',
		'gemini-flash-latest',
		'gemini-flash-lite-latest'
	]
} as const;
