import { createPersistedMap, type PersistedMap, type PersistedMapReadError } from '$lib/storage/persisted-map.svelte';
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

type PlainDefinitions = Omit<ReturnType<typeof deviceConfigDefinitions>, ApiKeyName>;

/** The settings that belong to this machine: local storage, API keys in the credential store. */
export class DeviceConfigStore {
	readonly apiKeyNames = API_KEY_NAMES;
	readonly whenSecretsLoaded: Promise<void>;
	readonly #definitions: ReturnType<typeof deviceConfigDefinitions>;
	readonly #map: PersistedMap<PlainDefinitions>;
	readonly #vault: ApiKeyVault;
	readonly #focusTarget = typeof window !== 'undefined' ? window : null;
	readonly #onFocus = () => void this.#vault.reload();

	constructor(options: DeviceConfigOptions) {
		const all = deviceConfigDefinitions(options.mac);
		this.#definitions = all;
		const plain = Object.fromEntries(Object.entries(all).filter(([k]) => !isApiKeyName(k))) as PlainDefinitions;
		const warn = options.warn ?? ((m: string) => console.warn(m));
		this.#map = createPersistedMap({
			prefix: DEVICE_PREFIX,
			definitions: plain,
			storage: options.storage,
			onError: (error: PersistedMapReadError) => warn(`Invalid device config for "${error.key}", using default`, error),
			onUpdateError: (_key, error) =>
				options.onUpdateError?.('Error updating device config', error instanceof Error ? error.message : String(error))
		});
		this.#vault = new ApiKeyVault({
			store: options.secrets,
			storage: options.storage ?? globalThis.localStorage,
			prefix: DEVICE_PREFIX,
			onUnavailable: () => options.onSecretsUnavailable?.(),
			log: (m) => warn(m)
		});
		this.whenSecretsLoaded = this.#vault.whenLoaded;
		this.#focusTarget?.addEventListener('focus', this.#onFocus);
	}

	get<K extends DeviceConfigKey>(key: K): DeviceConfig[K] {
		return (isApiKeyName(key) ? this.#vault.get(key) : this.#map.get(key as never)) as DeviceConfig[K];
	}

	set<K extends DeviceConfigKey>(key: K, value: DeviceConfig[K]): void {
		if (isApiKeyName(key)) void this.#vault.set(key, value as string);
		else this.#map.set(key as never, value as never);
	}

	update(values: Partial<DeviceConfig>): void {
		for (const [key, value] of Object.entries(values)) this.set(key as DeviceConfigKey, value as never);
	}

	reset(): void {
		for (const [key, def] of Object.entries(this.#definitions))
			this.set(key as DeviceConfigKey, def.defaultValue as never);
	}

	/** Removes a stored value of this machine (not an API key), so the key's default applies at once. */
	remove(key: Exclude<DeviceConfigKey, ApiKeyName>): void {
		this.#map.remove(key as never);
	}

	getDefault<K extends DeviceConfigKey>(key: K): DeviceConfig[K] {
		return this.#definitions[key].defaultValue as DeviceConfig[K];
	}

	/** Whether this machine already holds a value for the key (for the settings migration). */
	async hasStored(key: DeviceConfigKey): Promise<boolean> {
		if (!isApiKeyName(key)) return this.#map.hasStored(key as never);
		// A clear-text key still on its way into the credential store counts as stored too.
		await this.#vault.whenLoaded;
		return this.#vault.hasStored(key);
	}

	get secretsInMemoryOnly(): boolean {
		return this.#vault.memoryOnly;
	}

	reload(): void {
		this.#map.reload();
		void this.#vault.reload();
	}

	destroy(): void {
		this.#map.destroy();
		this.#vault.destroy();
		this.#focusTarget?.removeEventListener('focus', this.#onFocus);
	}
}
