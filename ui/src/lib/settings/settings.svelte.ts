import { SvelteMap } from 'svelte/reactivity';
import { safeParse } from 'zod/v4/core';
import { KvStore } from '$lib/workspace/kv-store';
import type { WorkspaceSettingDefinitions, WorkspaceSettingKey, WorkspaceSettings } from './workspace-settings';

/** Where the last values shown are kept for the next start (the window's localStorage). */
export type SettingsSnapshot = Pick<Storage, 'getItem' | 'setItem'>;
export const SETTINGS_SNAPSHOT_KEY = 'voxquill.workspace-settings.shown';

/**
 * The workspace settings as a reactive map that follows the settings area of the workspace. Made
 * from the definitions alone it holds the values it last showed (kept in `snapshot`), else the
 * defaults, until the workspace is attached and loaded, so a page can show itself as it will be
 * before the workspace has loaded; what is set meanwhile is written on attach.
 */
export class Settings {
	readonly #definitions: WorkspaceSettingDefinitions;
	readonly #map = new SvelteMap<string, unknown>();
	readonly #snapshot: SettingsSnapshot | undefined;
	#kv: KvStore<WorkspaceSettingDefinitions> | undefined;
	#pending = new Map<WorkspaceSettingKey, unknown>();
	#stop: () => void = () => {};
	#markLoaded: () => void = () => {};
	/**
	 * Settles once the stored values show (the attached workspace has loaded). Until then a value
	 * read is the last one shown or the default, so what acts on the stored value waits for this.
	 */
	readonly whenLoaded = new Promise<void>((resolve) => (this.#markLoaded = resolve));

	constructor(
		source: KvStore<WorkspaceSettingDefinitions> | { definitions: WorkspaceSettingDefinitions },
		options: { snapshot?: SettingsSnapshot } = {}
	) {
		this.#definitions = source.definitions;
		this.#snapshot = options.snapshot;
		const shown = this.#readSnapshot();
		for (const [key, def] of Object.entries(this.#definitions)) {
			const kept = shown[key];
			this.#map.set(key, kept !== undefined && safeParse(def.schema, kept).success ? kept : def.defaultValue);
		}
		if (source instanceof KvStore) this.attach(source);
	}

	/**
	 * Follows `kv` from now on, after writing to it what was set before. Until `loaded` (the
	 * stored state applied) only what changes in it shows; then every key is read. Once only.
	 */
	attach(kv: KvStore<WorkspaceSettingDefinitions>, loaded?: Promise<unknown>): void {
		if (this.#kv) throw new Error('The settings already follow a workspace');
		this.#kv = kv;
		for (const [key, value] of this.#pending) kv.set(key, value as never);
		this.#pending.clear();
		let following = true;
		// An invalid value written is not reported, so the map keeps its previous value.
		const stop = kv.observeAll((changes) => {
			for (const [key, change] of changes) {
				this.#map.set(key, change.type === 'set' ? change.value : kv.get(key));
			}
			this.#writeSnapshot();
		});
		this.#stop = () => {
			following = false;
			stop();
		};
		const readAll = () => {
			if (following) {
				for (const key of Object.keys(kv.definitions)) this.#map.set(key, kv.get(key as WorkspaceSettingKey));
				this.#writeSnapshot();
			}
			this.#markLoaded();
		};
		if (loaded) void loaded.then(readAll, readAll);
		else readAll();
	}

	#readSnapshot(): Record<string, unknown> {
		try {
			const parsed: unknown = JSON.parse(this.#snapshot?.getItem(SETTINGS_SNAPSHOT_KEY) ?? '{}');
			return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
		} catch {
			return {};
		}
	}

	#writeSnapshot(): void {
		try {
			this.#snapshot?.setItem(SETTINGS_SNAPSHOT_KEY, JSON.stringify(Object.fromEntries(this.#map)));
		} catch {
			// A full or refused storage only costs the next start its last values.
		}
	}

	get<K extends WorkspaceSettingKey>(key: K): WorkspaceSettings[K] {
		return this.#map.get(key) as WorkspaceSettings[K];
	}

	set<K extends WorkspaceSettingKey>(key: K, value: WorkspaceSettings[K]): void {
		if (this.#kv) return this.#kv.set(key, value as never);
		// Checked as the workspace checks a read, so the map never shows what it would refuse.
		if (!safeParse(this.#definitions[key].schema, value).success) return;
		this.#pending.set(key, value);
		this.#map.set(key, value);
	}

	reset(): void {
		for (const [key, def] of Object.entries(this.#definitions))
			this.set(key as WorkspaceSettingKey, def.defaultValue as never);
	}

	destroy(): void {
		this.#stop();
	}
}
