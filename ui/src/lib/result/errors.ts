import { Err } from './result';

/** A tagged error: `name` is the tag exactly as declared, plus `message` and the tag's fields. */
export type TaggedError<Name extends string, Fields extends object = object> = Readonly<
	{ name: Name; message: string } & Fields
>;

type Constructors<Tags extends Record<string, object>> = {
	[K in keyof Tags & string]: (fields: Tags[K] & { message: string }) => Err<TaggedError<K, Tags[K]>>;
};

/**
 * Declares a service's error tags once. Each constructor gives the failed result whose error is
 * the given fields plus `name`, frozen so no caller can rewrite another's error.
 *
 *   const NotifyError = defineErrors<{ SendFailed: { cause: unknown } }>(['SendFailed']);
 *   return NotifyError.SendFailed({ message: '...', cause });
 */
export function defineErrors<Tags extends Record<string, object>>(
	names: readonly (keyof Tags & string)[]
): Constructors<Tags> {
	const out = {} as Record<string, (fields: object) => Err<unknown>>;
	for (const name of names) {
		out[name] = (fields) => Err(Object.freeze({ ...fields, name }));
	}
	return out as unknown as Constructors<Tags>;
}

const MESSAGE_FIELDS = ['message', 'error', 'description', 'title', 'reason', 'details'] as const;

/** The text of any error-like value; every "{cause}" in the interface's messages uses it. */
export function extractErrorMessage(error: unknown): string {
	if (error instanceof Error) return error.message;
	if (typeof error === 'string') return error;
	if (typeof error === 'number' || typeof error === 'boolean' || typeof error === 'bigint') return String(error);
	if (error === null) return 'null';
	if (error === undefined) return 'undefined';
	if (Array.isArray(error)) return safeJson(error) ?? String(error);
	if (typeof error === 'object') {
		const record = error as Record<string, unknown>;
		for (const field of MESSAGE_FIELDS) {
			if (typeof record[field] === 'string') return record[field] as string;
		}
		return safeJson(error) ?? String(error);
	}
	return String(error);
}

function safeJson(value: unknown): string | undefined {
	try {
		return JSON.stringify(value);
	} catch {
		return undefined;
	}
}
