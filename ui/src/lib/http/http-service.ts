import type { z } from 'zod';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { FetchFn } from './plugin-fetch';

export type HttpServiceError =
	| TaggedError<'Connection', { cause: unknown }>
	| TaggedError<'Response', { status: number; body: unknown }>
	| TaggedError<'Parse', { cause: unknown }>;

const HttpError = defineErrors<{
	Connection: { cause: unknown };
	Response: { status: number; body: unknown };
	Parse: { cause: unknown };
}>(['Connection', 'Response', 'Parse']);

/** JSON when the text is JSON; otherwise the text itself, so an HTML error page still says something. */
function jsonOrText(text: string): unknown {
	try {
		return JSON.parse(text);
	} catch {
		return text;
	}
}

/** The small HTTP client of the wrappers that speak to a service without a client library. */
export class HttpService {
	readonly #fetch: FetchFn;

	constructor(fetch: FetchFn) {
		this.#fetch = fetch;
	}

	async post<S extends z.ZodType>({
		url,
		body,
		schema,
		headers
	}: {
		url: string;
		body: BodyInit;
		schema: S;
		headers?: Record<string, string>;
	}): Promise<Result<z.infer<S>, HttpServiceError>> {
		let response: Response;
		let text: string;
		try {
			response = await this.#fetch(url, { method: 'POST', body, headers });
			text = await response.text();
		} catch (cause) {
			return HttpError.Connection({ message: `Failed to connect to the server: ${extractErrorMessage(cause)}`, cause });
		}
		if (!response.ok) {
			const errorBody = jsonOrText(text);
			return HttpError.Response({
				message: `HTTP ${response.status}: ${extractErrorMessage(errorBody)}`,
				status: response.status,
				body: errorBody
			});
		}
		let parsed: unknown;
		try {
			parsed = JSON.parse(text);
		} catch (cause) {
			return HttpError.Parse({ message: `Failed to parse response body: ${extractErrorMessage(cause)}`, cause });
		}
		const checked = schema.safeParse(parsed);
		if (!checked.success) {
			const cause = new Error(checked.error.issues.map((i) => i.message).join(', '));
			return HttpError.Parse({ message: `Failed to parse response body: ${cause.message}`, cause });
		}
		return Ok(checked.data);
	}
}
