/**
 * Results: every interface operation answers `{ data, error }` instead of throwing across a
 * module boundary. Exactly one side is meaningful; a success carries `error: null`.
 */
export type Ok<T> = { data: T; error: null };
export type Err<E> = { data: null; error: E };
export type Result<T, E> = Ok<T> | Err<E>;

export const Ok = <T>(data: T): Ok<T> => ({ data, error: null });
export const Err = <E>(error: E): Err<E> => ({ data: null, error });

export function isResult(value: unknown): value is Result<unknown, unknown> {
	return typeof value === 'object' && value !== null && 'data' in value && 'error' in value;
}

export const isOk = <T, E>(result: Result<T, E>): result is Ok<T> => result.error === null;
export const isErr = <T, E>(result: Result<T, E>): result is Err<E> => result.error !== null;

export function trySync<T, E>({
	try: operation,
	catch: onError
}: {
	try: () => T;
	catch: (error: unknown) => Result<T, E> | Err<E>;
}): Result<T, E> {
	try {
		return Ok(operation());
	} catch (error) {
		return onError(error);
	}
}

export async function tryAsync<T, E>({
	try: operation,
	catch: onError
}: {
	try: () => Promise<T>;
	catch: (error: unknown) => Result<T, E> | Err<E>;
}): Promise<Result<T, E>> {
	try {
		return Ok(await operation());
	} catch (error) {
		return onError(error);
	}
}

/** Unwraps a result (throwing its error); any other value passes through unchanged. */
export function resolve<T>(value: Result<T, unknown> | T): T {
	if (isResult(value)) {
		if (value.error !== null) throw value.error;
		return value.data as T;
	}
	return value as T;
}

export function partitionResults<T, E>(results: Result<T, E>[]): { oks: Ok<T>[]; errs: Err<E>[] } {
	const oks: Ok<T>[] = [];
	const errs: Err<E>[] = [];
	for (const r of results) {
		if (r.error === null) oks.push(r as Ok<T>);
		else errs.push(r as Err<E>);
	}
	return { oks, errs };
}
