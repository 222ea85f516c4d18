import { SvelteMap } from 'svelte/reactivity';
import { KvStore } from '$lib/workspace/kv-store';
import type { WorkspaceSettingDefinitions, WorkspaceSettingKey, WorkspaceSettings } from './workspace-settings';

/**
 * The workspace settings as a reactive map that follows the settings area of the workspace. Made
 * from the definitions alone it holds their defaults until the workspace is attached, so a page
 * can show itself before the workspace has loaded; what is set meanwhile is written on attach.
 */
export class Settings {
	readonly #definitions: WorkspaceSettingDefinitions;
	readonly #map = new SvelteMap<string, unknown>();
	#kv: KvStore<WorkspaceSettingDefinitions> | undefined;
	#pending = new Map<WorkspaceSettingKey, unknown>();
	#stop: () => void = () => {};

	constructor(source: KvStore<WorkspaceSettingDefinitions> | { definitions: WorkspaceSettingDefinitions }) {
		this.#definitions = source.definitions;
		for (const [key, def] of Object.entries(this.#definitions)) this.#map.set(key, def.defaultValue);
		if (source instanceof KvStore) this.attach(source);
	}

	/** Follows `kv` from now on, after writing to it what was set before. Once only. */
	attach(kv: KvStore<WorkspaceSettingDefinitions>): void {
		if (this.#kv) throw new Error('The settings already follow a workspace');
		this.#kv = kv;
		for (const [key, value] of this.#pending) kv.set(key, value as never);
		this.#pending.clear();
		for (const key of Object.keys(kv.definitions)) this.#map.set(key, kv.get(key as WorkspaceSettingKey));
		// An invalid value written is not reported, so the map keeps its previous value.
		this.#stop = kv.observeAll((changes) => {
			for (const [key, change] of changes) {
				this.#map.set(key, change.type === 'set' ? change.value : kv.get(key));
			}
		});
	}

	get<K extends WorkspaceSettingKey>(key: K): WorkspaceSettings[K] {
		return this.#map.get(key) as WorkspaceSettings[K];
	}

	set<K extends WorkspaceSettingKey>(key: K, value: WorkspaceSettings[K]): void {
		if (this.#kv) return this.#kv.set(key, value as never);
		// Checked as the workspace checks a read, so the map never shows what it would refuse.
		if (!this.#definitions[key].schema.safeParse(value).success) return;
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
