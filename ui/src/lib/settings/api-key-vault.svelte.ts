import { SvelteMap } from 'svelte/reactivity';
import type { SecretStore, SecretStoreError } from './secret-store';
import { API_KEY_NAMES, type ApiKeyName } from './device-config-definitions';

export type ApiKeyVaultOptions = {
	store: SecretStore | null;
	/** Where older versions kept the keys as clear text (entries `<prefix><key>`). */
	storage?: Storage;
	prefix: string;
	/** Told once when keys can only live in memory for this session. */
	onUnavailable?: (reason: string) => void;
	log?: (message: string) => void;
};

const CHANGE_CHANNEL = 'voxquill-api-keys';

/**
 * The nine API keys. They live in the system credential store; this window holds them in memory
 * for its screens. Without a credential store the keys stay in memory for the session only:
 * they are never written as clear text anywhere.
 */
export class ApiKeyVault {
	readonly values = new SvelteMap<ApiKeyName, string>(API_KEY_NAMES.map((k) => [k, '']));
	memoryOnly = $state(false);
	readonly whenLoaded: Promise<void>;
	#options: ApiKeyVaultOptions;
	#channel: BroadcastChannel | null = null;
	#told = false;
	// Writes reach the store one after another in the order they were made: the native side runs
	// them on a thread pool, so two writes in flight could otherwise land in either order.
	#writes: Promise<void> = Promise.resolve();
	// Bumped by every write of a key, so a read that started before it cannot put back the old value.
	#generation = new Map<ApiKeyName, number>();

	constructor(options: ApiKeyVaultOptions) {
		this.#options = options;
		if (!options.store) this.#unavailable(null);
		if (typeof BroadcastChannel !== 'undefined') {
			// Other windows are told which key changed, never its value; they read it themselves.
			this.#channel = new BroadcastChannel(CHANGE_CHANNEL);
			this.#channel.onmessage = (e) => {
				const key = e.data as ApiKeyName;
				if (API_KEY_NAMES.includes(key)) void this.#readOne(key);
			};
		}
		this.whenLoaded = this.#moveClearText().then(() => this.reload());
	}

	get(key: ApiKeyName): string {
		return this.values.get(key) ?? '';
	}

	async reload(): Promise<void> {
		await Promise.all(API_KEY_NAMES.map((key) => this.#readOne(key)));
	}

	/** Whether the credential store holds a key (for the settings migration). */
	async hasStored(key: ApiKeyName): Promise<boolean> {
		if (!this.#options.store || this.memoryOnly) return this.get(key) !== '';
		const r = await this.#options.store.get(key);
		return r.error === null && r.data !== null && r.data !== '';
	}

	async set(key: ApiKeyName, value: string): Promise<void> {
		this.values.set(key, value);
		this.#generation.set(key, (this.#generation.get(key) ?? 0) + 1);
		const write = this.#writes.then(async () => {
			const store = this.#options.store;
			if (!store || this.memoryOnly) return;
			const r = value === '' ? await store.delete(key) : await store.set(key, value);
			if (r.error !== null) {
				this.#options.log?.(r.error.message);
				this.#unavailable(r.error);
				return;
			}
			this.#channel?.postMessage(key);
		});
		this.#writes = write.catch(() => undefined);
		await write;
	}

	destroy(): void {
		this.#channel?.close();
	}

	async #readOne(key: ApiKeyName): Promise<void> {
		const store = this.#options.store;
		if (!store || this.memoryOnly) return;
		const generation = this.#generation.get(key) ?? 0;
		await this.#writes;
		const r = await store.get(key);
		if (r.error !== null) {
			this.#options.log?.(r.error.message);
			this.#unavailable(r.error);
			return;
		}
		if ((this.#generation.get(key) ?? 0) !== generation) return;
		this.values.set(key, r.data ?? '');
	}

	/** Older versions kept the keys as JSON text in local storage: move each one once. */
	async #moveClearText(): Promise<void> {
		const { storage, prefix, store } = this.#options;
		if (!storage) return;
		for (const key of API_KEY_NAMES) {
			let text: string | null = null;
			try {
				text = storage.getItem(prefix + key);
			} catch {
				continue;
			}
			if (text === null) continue;
			let value: unknown;
			try {
				value = JSON.parse(text);
			} catch {
				// The message of the parser would quote the secret, so it is not passed on.
				this.#options.log?.(`Stored value for "${key}" is not valid JSON; left in place`);
				continue;
			}
			if (typeof value !== 'string') {
				storage.removeItem(prefix + key);
				continue;
			}
			this.values.set(key, value);
			if (!store || this.memoryOnly) continue; // keep it where it is until it can be moved
			if (value !== '') {
				const r = await store.set(key, value);
				if (r.error !== null) {
					this.#options.log?.(r.error.message);
					this.#unavailable(r.error);
					continue;
				}
			}
			storage.removeItem(prefix + key);
		}
	}

	/**
	 * From now on keys live in memory only. The user is told once when a credential store should
	 * have been there; a window that may not use it (the overlay) needs no keys and says nothing.
	 */
	#unavailable(error: SecretStoreError | null): void {
		this.memoryOnly = true;
		if (this.#told || !error || error.reason === 'refused') return;
		this.#told = true;
		this.#options.onUnavailable?.(error.message);
	}
}
