import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import type { Result } from '$lib/result/result';

export type CompletionError =
	| TaggedError<'Http', { status: number; cause: unknown }>
	| TaggedError<'ConnectionFailed', { cause: unknown }>
	| TaggedError<'EmptyResponse', { providerLabel: string }>
	| TaggedError<'MissingParam', { param: string }>;

const Tags = defineErrors<{
	Http: { status: number; cause: unknown };
	ConnectionFailed: { cause: unknown };
	EmptyResponse: { providerLabel: string };
	MissingParam: { param: string };
}>(['Http', 'ConnectionFailed', 'EmptyResponse', 'MissingParam']);

export const CompletionErr = {
	http: (status: number, cause: unknown) =>
		Tags.Http({ message: `Request failed (${status}): ${extractErrorMessage(cause)}`, status, cause }),
	connectionFailed: (cause: unknown) =>
		Tags.ConnectionFailed({ message: `Connection failed: ${extractErrorMessage(cause)}`, cause }),
	emptyResponse: (providerLabel: string) =>
		Tags.EmptyResponse({ message: `${providerLabel} API returned an empty response`, providerLabel }),
	missingParam: (param: string) => Tags.MissingParam({ message: `${param} is required`, param })
};

export type CompletionRequest = { apiKey: string; model: string; systemPrompt: string; userPrompt: string };
export type CompletionResult = Result<string, CompletionError>;

export interface CompletionService {
	complete(request: CompletionRequest): Promise<CompletionResult>;
}
