import { safeParse, type $ZodType } from 'zod/v4/core';
import type { LwwEntryStore } from './lww-entry-store';

export type KvDefinition<T = unknown> = { schema: $ZodType<T>; defaultValue: T };
export type KvDefinitions = Record<string, KvDefinition>;
export type KvValue<D extends KvDefinitions, K extends keyof D> = D[K]['defaultValue'];
export type KvChange<T> = { type: 'set'; value: T } | { type: 'delete' };

/** The settings area: every read is checked against the key's schema and falls back to its default. */
export class KvStore<D extends KvDefinitions> {
	constructor(
		readonly definitions: D,
		private readonly store: LwwEntryStore<unknown>
	) {}

	#valid<K extends keyof D & string>(key: K, value: unknown): { ok: true; value: KvValue<D, K> } | { ok: false } {
		const def = this.definitions[key];
		if (!def) return { ok: false };
		const r = safeParse(def.schema, value);
		return r.success ? { ok: true, value: r.data as KvValue<D, K> } : { ok: false };
	}

	get<K extends keyof D & string>(key: K): KvValue<D, K> {
		if (this.store.has(key)) {
			const checked = this.#valid(key, this.store.get(key));
			if (checked.ok) return checked.value;
		}
		return this.definitions[key].defaultValue as KvValue<D, K>;
	}

	set<K extends keyof D & string>(key: K, value: KvValue<D, K>): void {
		this.store.set(key, value);
	}

	delete<K extends keyof D & string>(key: K): void {
		this.store.delete(key);
	}

	getAll(): { [K in keyof D]: KvValue<D, K> } {
		const out = {} as Record<string, unknown>;
		for (const key of Object.keys(this.definitions)) out[key] = this.get(key as keyof D & string);
		return out as { [K in keyof D]: KvValue<D, K> };
	}

	observe<K extends keyof D & string>(key: K, callback: (change: KvChange<KvValue<D, K>>) => void): () => void {
		return this.store.onChange((changes) => {
			const change = changes.get(key);
			if (!change) return;
			if (change.action === 'delete') return callback({ type: 'delete' });
			const checked = this.#valid(key, change.newValue);
			if (checked.ok) callback({ type: 'set', value: checked.value });
		});
	}

	observeAll(callback: (changes: Map<keyof D & string, KvChange<unknown>>, origin: unknown) => void): () => void {
		return this.store.onChange((changes, origin) => {
			const out = new Map<keyof D & string, KvChange<unknown>>();
			for (const [key, change] of changes) {
				if (!(key in this.definitions)) continue;
				if (change.action === 'delete') out.set(key, { type: 'delete' });
				else {
					const checked = this.#valid(key, change.newValue);
					if (checked.ok) out.set(key, { type: 'set', value: checked.value });
				}
			}
			if (out.size > 0) callback(out, origin);
		});
	}
}
