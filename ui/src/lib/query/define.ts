import { QueryClient, type QueryKey } from '@tanstack/svelte-query';
import { Err, resolve, tryAsync, type Result } from '$lib/result/result';

/** One query client per window, shared by every page of it. */
export const queryClient = new QueryClient({
	defaultOptions: { queries: { retry: false }, mutations: { retry: false } }
});

type MaybeResult<T, E> = Result<T, E> | T;

/**
 * A cached query over a service operation that answers a result. Calling the definition (or
 * `ensure`) answers cached data when present; `fetch` fetches unless the cache is younger than
 * the staleness limit. Both answer results; a failure or exception becomes `Err`.
 */
export function defineQuery<T, E = unknown>(def: {
	queryKey: QueryKey;
	resultQueryFn: () => Promise<MaybeResult<T, E>> | MaybeResult<T, E>;
	initialData?: T;
	staleTime?: number;
	client?: QueryClient;
}) {
	const client = def.client ?? queryClient;
	const options = {
		queryKey: def.queryKey,
		queryFn: async () => resolve<T>(await def.resultQueryFn()),
		initialData: def.initialData,
		staleTime: def.staleTime ?? 0
	};
	const ensure = (): Promise<Result<T, E>> =>
		tryAsync({ try: () => client.ensureQueryData(options) as Promise<T>, catch: (e) => Err(e as E) });
	const fetch = (): Promise<Result<T, E>> =>
		tryAsync({ try: () => client.fetchQuery(options) as Promise<T>, catch: (e) => Err(e as E) });
	return Object.assign(ensure, { ensure, fetch, options: () => options });
}

/**
 * A tracked mutation over a service operation that answers a result. Runs through the client's
 * mutation cache so pages can ask `isMutating` by key; answers a result, never throws.
 */
export function defineMutation<Input, T, E = unknown>(def: {
	mutationKey: QueryKey;
	resultMutationFn: (input: Input) => Promise<MaybeResult<T, E>> | MaybeResult<T, E>;
	onSuccess?: (data: T, input: Input) => unknown;
	onError?: (error: E, input: Input) => unknown;
	onSettled?: (data: T | undefined, error: E | null, input: Input) => unknown;
	client?: QueryClient;
}) {
	const client = def.client ?? queryClient;
	const options = {
		mutationKey: def.mutationKey,
		mutationFn: async (input: Input) => resolve<T>(await def.resultMutationFn(input)),
		onSuccess: def.onSuccess ? (data: T, input: Input) => def.onSuccess!(data, input) : undefined,
		onError: def.onError ? (error: unknown, input: Input) => def.onError!(error as E, input) : undefined,
		onSettled: def.onSettled
			? (data: T | undefined, error: unknown, input: Input) => def.onSettled!(data, (error as E) ?? null, input)
			: undefined
	};
	// A finished run leaves the cache at once: nothing observes it afterwards, and kept for the
	// cache's default five minutes it would hold its input and answer (a recording's audio among
	// them) for every dictation of those minutes.
	const execute = (input: Input): Promise<Result<T, E>> =>
		tryAsync({
			try: async () => {
				const cache = client.getMutationCache();
				const mutation = cache.build(client, options);
				try {
					return (await mutation.execute(input)) as T;
				} finally {
					cache.remove(mutation);
				}
			},
			catch: (e) => Err(e as E)
		});
	return Object.assign(execute, { execute, options: () => options });
}
