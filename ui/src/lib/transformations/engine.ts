import { nanoid } from 'nanoid';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Err, Ok, type Result } from '$lib/result/result';
import type { Table } from '$lib/workspace/table';
import type { TransformationRun, TransformationStep, TransformationStepRun } from '$lib/workspace/schemas';
import type { CompletionService, CompletionResult } from './completion-error';
import type { CompletionServices } from './completion-services';
import { redactSecret } from '$lib/http/redact-secret';
import { nowIso } from './defaults';

export type TransformError = TaggedError<'InvalidInput'> | TaggedError<'NoSteps'>;
const TransformErr = defineErrors<{ InvalidInput: object; NoSteps: object }>(['InvalidInput', 'NoSteps']);

type Provider = TransformationStep['inferenceProvider'];
type StandardProvider = Exclude<Provider, 'Custom'>;
type ModelField = 'openaiModel' | 'groqModel' | 'anthropicModel' | 'googleModel' | 'openrouterModel';
type ApiKeyName =
	'apiKeys.openai' | 'apiKeys.groq' | 'apiKeys.anthropic' | 'apiKeys.google' | 'apiKeys.openrouter' | 'apiKeys.custom';

export const STANDARD_PROVIDER_CONFIG: Record<
	StandardProvider,
	{ service: Exclude<keyof CompletionServices, 'custom'>; apiKey: ApiKeyName; modelField: ModelField }
> = {
	OpenAI: { service: 'openai', apiKey: 'apiKeys.openai', modelField: 'openaiModel' },
	Groq: { service: 'groq', apiKey: 'apiKeys.groq', modelField: 'groqModel' },
	Anthropic: { service: 'anthropic', apiKey: 'apiKeys.anthropic', modelField: 'anthropicModel' },
	Google: { service: 'google', apiKey: 'apiKeys.google', modelField: 'googleModel' },
	OpenRouter: { service: 'openrouter', apiKey: 'apiKeys.openrouter', modelField: 'openrouterModel' }
};

/**
 * Replaces every `{{name}}` by its value. The value goes in verbatim: a transcript holding "$&"
 * or "$$" must come out as spoken, not as a substitution pattern.
 */
export function interpolateTemplate(template: string, values: Record<string, string>): string {
	let out = template;
	for (const [name, value] of Object.entries(values)) out = out.replaceAll(`{{${name}}}`, () => value);
	return out;
}

/** Find and replace with the language's own replacement rules ("$&", "$1", "$<name>", "$$", ...). */
export function findReplace(
	input: string,
	step: Pick<TransformationStep, 'findText' | 'replaceText' | 'useRegex'>
): Result<string, string> {
	if (!step.useRegex) return Ok(input.replaceAll(step.findText, step.replaceText));
	let pattern: RegExp;
	try {
		pattern = new RegExp(step.findText, 'g');
	} catch (error) {
		return Err(`Invalid regex pattern: ${extractErrorMessage(error)}`);
	}
	return Ok(input.replace(pattern, step.replaceText));
}

export type EngineDeps = {
	runs: Pick<Table<TransformationRun>, 'set'>;
	stepRuns: Pick<Table<TransformationStepRun>, 'set'>;
	completions: CompletionServices;
	apiKey: (name: ApiKeyName) => string;
	customBaseUrl: () => string;
};

export class TransformationEngine {
	constructor(private readonly deps: EngineDeps) {}

	async handleStep({ input, step }: { input: string; step: TransformationStep }): Promise<Result<string, string>> {
		if (step.type === 'find_replace') return findReplace(input, step);
		if (step.type !== 'prompt_transform') return Err(`Unsupported step type: ${step.type}`);

		const values = { input };
		const prompts = {
			systemPrompt: interpolateTemplate(step.systemPromptTemplate, values),
			userPrompt: interpolateTemplate(step.userPromptTemplate, values)
		};
		let apiKey: string;
		let result: CompletionResult;
		if (step.inferenceProvider === 'Custom') {
			apiKey = this.deps.apiKey('apiKeys.custom');
			result = await this.deps.completions.custom.complete({
				...prompts,
				apiKey,
				model: step.customModel.trim(),
				baseUrl: step.customBaseUrl.trim() || this.deps.customBaseUrl().trim()
			});
		} else {
			const config = STANDARD_PROVIDER_CONFIG[step.inferenceProvider as StandardProvider];
			if (!config) return Err(`Unsupported provider: ${step.inferenceProvider}`);
			apiKey = this.deps.apiKey(config.apiKey);
			const service: CompletionService = this.deps.completions[config.service];
			result = await service.complete({ ...prompts, apiKey, model: step[config.modelField] });
		}
		// A provider may quote the key back in its error; the text is stored and shown.
		return result.error ? Err(redactSecret(result.error.message, apiKey)) : Ok(result.data);
	}

	/** Runs the steps in the given order, writing the run and each step run as they progress. */
	async runTransformation({
		input,
		transformation,
		steps,
		recordingId
	}: {
		input: string;
		transformation: { id: string };
		steps: TransformationStep[];
		recordingId: string | null;
	}): Promise<Result<TransformationRun, TransformError>> {
		if (input.trim() === '')
			return TransformErr.InvalidInput({ message: 'Empty input. Please enter some text to transform' });
		if (steps.length === 0)
			return TransformErr.NoSteps({ message: 'No steps configured. Please add at least one transformation step' });

		const { runs, stepRuns } = this.deps;
		const base = {
			id: nanoid(),
			transformationId: transformation.id,
			recordingId: recordingId ?? null,
			input,
			startedAt: nowIso(),
			_v: 1 as const
		};
		runs.set({ ...base, completedAt: null, status: 'running' });

		let current = input;
		for (const [order, step] of steps.entries()) {
			const stepBase = {
				id: nanoid(),
				transformationRunId: base.id,
				stepId: step.id,
				order,
				input: current,
				startedAt: nowIso(),
				_v: 1 as const
			};
			stepRuns.set({ ...stepBase, completedAt: null, status: 'running' });
			let outcome: Result<string, string>;
			try {
				outcome = await this.handleStep({ input: current, step });
			} catch (error) {
				// A failure no provider mapping knows still ends the run, never leaves it running.
				outcome = Err(extractErrorMessage(error));
			}
			const completedAt = nowIso();
			if (outcome.error !== null) {
				stepRuns.set({ ...stepBase, completedAt, status: 'failed', error: outcome.error });
				const failed: TransformationRun = { ...base, completedAt, status: 'failed', error: outcome.error };
				runs.set(failed);
				return Ok(failed);
			}
			stepRuns.set({ ...stepBase, completedAt, status: 'completed', output: outcome.data });
			current = outcome.data;
		}
		const completed: TransformationRun = { ...base, completedAt: nowIso(), status: 'completed', output: current };
		runs.set(completed);
		return Ok(completed);
	}
}
