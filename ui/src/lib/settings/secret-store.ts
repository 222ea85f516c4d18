import type { NativeBridge } from '$lib/bridge';
import { Err, Ok, type Result } from '$lib/result/result';
import { extractErrorMessage } from '$lib/result/errors';
import type { ApiKeyName } from './device-config-definitions';

/**
 * `reason`: "unavailable" when no credential store answers, "failed" when it answered with an
 * error (a locked or refusing keyring), "refused" when this window may not use it at all.
 */
export type SecretStoreError = {
	name: 'SecretStoreFailed';
	message: string;
	reason: 'unavailable' | 'failed' | 'refused';
};

/** The system credential store, as the interface sees it. Values never appear in errors. */
export interface SecretStore {
	get(key: ApiKeyName): Promise<Result<string | null, SecretStoreError>>;
	set(key: ApiKeyName, value: string): Promise<Result<void, SecretStoreError>>;
	delete(key: ApiKeyName): Promise<Result<void, SecretStoreError>>;
}

function reasonOf(cause: unknown): SecretStoreError['reason'] {
	const name = typeof cause === 'object' && cause !== null ? (cause as { name?: unknown }).name : undefined;
	if (name === 'SecretServiceUnavailable') return 'unavailable';
	if (name === 'SecretStoreFailed') return 'failed';
	return 'refused';
}

const failed = (operation: string, key: string, cause: unknown) =>
	Err<SecretStoreError>({
		name: 'SecretStoreFailed',
		message: `Failed to ${operation} "${key}" in the credential store: ${extractErrorMessage(cause)}`,
		reason: reasonOf(cause)
	});

/** The credential store behind the desktop's `secrets` plugin. */
export function createNativeSecretStore(bridge: NativeBridge): SecretStore {
	return {
		async get(key) {
			try {
				const value = await bridge.invoke('plugin:secrets|get', { key });
				return Ok(typeof value === 'string' ? value : null);
			} catch (cause) {
				return failed('read', key, cause);
			}
		},
		async set(key, value) {
			try {
				await bridge.invoke('plugin:secrets|set', { key, value });
				return Ok(undefined);
			} catch (cause) {
				return failed('store', key, cause);
			}
		},
		async delete(key) {
			try {
				await bridge.invoke('plugin:secrets|delete', { key });
				return Ok(undefined);
			} catch (cause) {
				return failed('delete', key, cause);
			}
		}
	};
}
