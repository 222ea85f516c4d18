import { createPersistedMap, type PersistedMapReadError } from './persisted-map.svelte';
import { ApiKeyVault } from './api-key-vault.svelte';
import type { SecretStore } from './secret-store';
import {
	API_KEY_NAMES,
	deviceConfigDefinitions,
	isApiKeyName,
	type ApiKeyName,
	type DeviceConfig,
	type DeviceConfigKey
} from './device-config-definitions';

export const DEVICE_PREFIX = 'voxquill.device.';

export type DeviceConfigOptions = {
	storage?: Storage;
	secrets: SecretStore | null;
	mac?: boolean;
	warn?: (message: string, error?: unknown) => void;
	/** Shows the error toast of a failed write. */
	onUpdateError?: (title: string, description: string) => void;
	onSecretsUnavailable?: () => void;
};

/** The settings that belong to this machine: local storage, API keys in the credential store. */
export function createDeviceConfig(options: DeviceConfigOptions) {
	const all = deviceConfigDefinitions(options.mac);
	const plain = Object.fromEntries(Object.entries(all).filter(([k]) => !isApiKeyName(k))) as Omit<
		typeof all,
		ApiKeyName
	>;
	const warn = options.warn ?? ((m: string) => console.warn(m));
	const map = createPersistedMap({
		prefix: DEVICE_PREFIX,
		definitions: plain,
		storage: options.storage,
		onError: (error: PersistedMapReadError) => warn(`Invalid device config for "${error.key}", using default`, error),
		onUpdateError: (_key, error) =>
			options.onUpdateError?.('Error updating device config', error instanceof Error ? error.message : String(error))
	});
	const vault = new ApiKeyVault({
		store: options.secrets,
		storage: options.storage ?? globalThis.localStorage,
		prefix: DEVICE_PREFIX,
		onUnavailable: () => options.onSecretsUnavailable?.(),
		log: (m) => warn(m)
	});
	const onFocus = () => void vault.reload();
	const focusTarget = typeof window !== 'undefined' ? window : null;
	focusTarget?.addEventListener('focus', onFocus);

	const set = <K extends DeviceConfigKey>(key: K, value: DeviceConfig[K]) => {
		if (isApiKeyName(key)) void vault.set(key, value as string);
		else map.set(key as never, value as never);
	};

	return {
		get<K extends DeviceConfigKey>(key: K): DeviceConfig[K] {
			return (isApiKeyName(key) ? vault.get(key) : map.get(key as never)) as DeviceConfig[K];
		},
		set,
		update(values: Partial<DeviceConfig>) {
			for (const [key, value] of Object.entries(values)) set(key as DeviceConfigKey, value as never);
		},
		reset() {
			for (const [key, def] of Object.entries(all)) set(key as DeviceConfigKey, def.defaultValue as never);
		},
		getDefault<K extends DeviceConfigKey>(key: K): DeviceConfig[K] {
			return all[key].defaultValue as DeviceConfig[K];
		},
		/** Whether this machine already holds a value for the key (for the settings migration). */
		async hasStored(key: DeviceConfigKey): Promise<boolean> {
			if (!isApiKeyName(key)) return map.hasStored(key as never);
			// A clear-text key still on its way into the credential store counts as stored too.
			await vault.whenLoaded;
			return vault.hasStored(key);
		},
		get secretsInMemoryOnly() {
			return vault.memoryOnly;
		},
		whenSecretsLoaded: vault.whenLoaded,
		reload() {
			map.reload();
			void vault.reload();
		},
		destroy() {
			map.destroy();
			vault.destroy();
			focusTarget?.removeEventListener('focus', onFocus);
		},
		apiKeyNames: API_KEY_NAMES
	};
}

export type DeviceConfigStore = ReturnType<typeof createDeviceConfig>;
