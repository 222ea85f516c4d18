import { SvelteMap } from 'svelte/reactivity';
import { safeParse } from 'zod/v4/core';
import type { EntryDefinition } from './define-entry';

export type JsonParseFailed = { name: 'JsonParseFailed'; message: string; key: string };
export type SchemaValidationFailed = {
	name: 'SchemaValidationFailed';
	message: string;
	key: string;
	issues: { message: string; path: PropertyKey[] }[];
};
export type PersistedMapReadError = JsonParseFailed | SchemaValidationFailed;

type Definitions = Record<string, EntryDefinition<any>>;
type ValueOf<D extends Definitions, K extends keyof D> = D[K]['defaultValue'];

export type PersistedMapOptions<D extends Definitions> = {
	prefix: string;
	definitions: D;
	storage?: Storage;
	/** Follow writes made by other windows (storage events) and re-read on focus. */
	syncTabs?: boolean;
	onError?: (error: PersistedMapReadError) => void;
	onUpdateError?: (key: keyof D & string, error: unknown) => void;
};

/**
 * A reactive map over storage entries `<prefix><key>` holding JSON text. Every read is checked
 * against the key's schema; anything missing, unparsable or of the wrong shape reads as the
 * key's default.
 */
export class PersistedMap<D extends Definitions> {
	readonly #options: PersistedMapOptions<D>;
	readonly #storage: Storage;
	readonly #map = new SvelteMap<string, unknown>();
	readonly #cleanups: (() => void)[] = [];

	constructor(options: PersistedMapOptions<D>) {
		this.#options = options;
		this.#storage = options.storage ?? globalThis.localStorage;
		this.reload();
		if (options.syncTabs !== false && typeof window !== 'undefined') {
			const onStorage = (event: StorageEvent) => {
				if (event.storageArea && event.storageArea !== this.#storage) return;
				if (event.key === null) return this.reload();
				if (!event.key.startsWith(options.prefix)) return;
				const key = event.key.slice(options.prefix.length);
				if (key in options.definitions) this.#map.set(key, this.#parse(key, event.newValue));
			};
			const onFocus = () => this.reload();
			const target = window;
			target.addEventListener('storage', onStorage as EventListener);
			target.addEventListener('focus', onFocus);
			this.#cleanups.push(
				() => target.removeEventListener('storage', onStorage as EventListener),
				() => target.removeEventListener('focus', onFocus)
			);
		}
	}

	get<K extends keyof D & string>(key: K): ValueOf<D, K> {
		return this.#map.get(key) as ValueOf<D, K>;
	}

	set<K extends keyof D & string>(key: K, value: ValueOf<D, K>): void {
		try {
			this.#storage.setItem(this.#options.prefix + key, JSON.stringify(value));
		} catch (error) {
			this.#options.onUpdateError?.(key, error);
		}
		this.#map.set(key, value);
	}

	update(values: Partial<{ [K in keyof D & string]: ValueOf<D, K> }>): void {
		for (const [key, value] of Object.entries(values)) this.set(key, value as never);
	}

	reset(): void {
		for (const [key, def] of Object.entries(this.#options.definitions)) this.set(key, def.defaultValue as never);
	}

	/** Removes the stored entry, so the key reads as its default from now on. */
	remove(key: keyof D & string): void {
		try {
			this.#storage.removeItem(this.#options.prefix + key);
		} catch (error) {
			this.#options.onUpdateError?.(key, error);
		}
		this.#map.set(key, this.#options.definitions[key].defaultValue);
	}

	getDefault<K extends keyof D & string>(key: K): ValueOf<D, K> {
		return this.#options.definitions[key].defaultValue;
	}

	/** Whether an entry is stored for the key, valid or not. */
	hasStored(key: keyof D & string): boolean {
		return this.#readStored(key) !== null;
	}

	/** Reads every key again from storage. */
	reload(): void {
		for (const key of Object.keys(this.#options.definitions))
			this.#map.set(key, this.#parse(key, this.#readStored(key)));
	}

	destroy(): void {
		for (const c of this.#cleanups.splice(0)) c();
	}

	#readStored(key: string): string | null {
		try {
			return this.#storage.getItem(this.#options.prefix + key);
		} catch {
			return null;
		}
	}

	#parse(key: string, text: string | null): unknown {
		const def = this.#options.definitions[key];
		if (text === null) return def.defaultValue;
		let value: unknown;
		try {
			value = JSON.parse(text);
		} catch (e) {
			this.#options.onError?.({
				name: 'JsonParseFailed',
				key,
				message: `Failed to parse stored value for "${key}": ${(e as Error).message}`
			});
			return def.defaultValue;
		}
		const checked = safeParse(def.schema, value);
		if (!checked.success) {
			this.#options.onError?.({
				name: 'SchemaValidationFailed',
				key,
				message: `Schema validation failed for stored value at "${key}"`,
				issues: checked.error.issues.map((i) => ({ message: i.message, path: i.path }))
			});
			return def.defaultValue;
		}
		return checked.data;
	}
}

export const createPersistedMap = <D extends Definitions>(options: PersistedMapOptions<D>): PersistedMap<D> =>
	new PersistedMap(options);
