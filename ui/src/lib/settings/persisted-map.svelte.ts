import { SvelteMap } from 'svelte/reactivity';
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

export type PersistedMap<D extends Definitions> = {
	get<K extends keyof D & string>(key: K): ValueOf<D, K>;
	set<K extends keyof D & string>(key: K, value: ValueOf<D, K>): void;
	update(values: Partial<{ [K in keyof D & string]: ValueOf<D, K> }>): void;
	reset(): void;
	getDefault<K extends keyof D & string>(key: K): ValueOf<D, K>;
	/** Whether an entry is stored for the key, valid or not. */
	hasStored(key: keyof D & string): boolean;
	/** Reads every key again from storage. */
	reload(): void;
	destroy(): void;
};

/**
 * A reactive map over storage entries `<prefix><key>` holding JSON text. Every read is checked
 * against the key's schema; anything missing, unparsable or of the wrong shape reads as the
 * key's default.
 */
export function createPersistedMap<D extends Definitions>(options: PersistedMapOptions<D>): PersistedMap<D> {
	const { prefix, definitions } = options;
	const storage = options.storage ?? globalThis.localStorage;
	const map = new SvelteMap<string, unknown>();

	const parse = (key: string, text: string | null): unknown => {
		const def = definitions[key];
		if (text === null) return def.defaultValue;
		let value: unknown;
		try {
			value = JSON.parse(text);
		} catch (e) {
			options.onError?.({
				name: 'JsonParseFailed',
				key,
				message: `Failed to parse stored value for "${key}": ${(e as Error).message}`
			});
			return def.defaultValue;
		}
		const checked = def.schema.safeParse(value);
		if (!checked.success) {
			options.onError?.({
				name: 'SchemaValidationFailed',
				key,
				message: `Schema validation failed for stored value at "${key}"`,
				issues: checked.error.issues.map((i) => ({ message: i.message, path: i.path }))
			});
			return def.defaultValue;
		}
		return checked.data;
	};

	const readStored = (key: string): string | null => {
		try {
			return storage.getItem(prefix + key);
		} catch {
			return null;
		}
	};
	const readKey = (key: string) => map.set(key, parse(key, readStored(key)));
	const reload = () => {
		for (const key of Object.keys(definitions)) readKey(key);
	};
	reload();

	const cleanups: (() => void)[] = [];
	if (options.syncTabs !== false && typeof window !== 'undefined') {
		const onStorage = (event: StorageEvent) => {
			if (event.storageArea && event.storageArea !== storage) return;
			if (event.key === null) return reload();
			if (!event.key.startsWith(prefix)) return;
			const key = event.key.slice(prefix.length);
			if (key in definitions) map.set(key, parse(key, event.newValue));
		};
		const target = window;
		target.addEventListener('storage', onStorage as EventListener);
		target.addEventListener('focus', reload);
		cleanups.push(
			() => target.removeEventListener('storage', onStorage as EventListener),
			() => target.removeEventListener('focus', reload)
		);
	}

	const set = (key: string, value: unknown) => {
		try {
			storage.setItem(prefix + key, JSON.stringify(value));
		} catch (error) {
			options.onUpdateError?.(key, error);
		}
		map.set(key, value);
	};

	return {
		get: (key) => map.get(key) as never,
		set,
		update(values) {
			for (const [key, value] of Object.entries(values)) set(key, value);
		},
		reset() {
			for (const [key, def] of Object.entries(definitions)) set(key, def.defaultValue);
		},
		getDefault: (key) => definitions[key].defaultValue,
		hasStored: (key) => readStored(key) !== null,
		reload,
		destroy() {
			for (const c of cleanups) c();
		}
	};
}
