import { SvelteMap } from 'svelte/reactivity';
import type { KvStore } from '$lib/workspace/kv-store';
import type { WorkspaceSettingDefinitions, WorkspaceSettingKey, WorkspaceSettings } from './workspace-settings';

/** The workspace settings as a reactive map that follows the settings area of the workspace. */
export class Settings {
	readonly #kv: KvStore<WorkspaceSettingDefinitions>;
	readonly #map = new SvelteMap<string, unknown>();
	readonly #stop: () => void;

	constructor(kv: KvStore<WorkspaceSettingDefinitions>) {
		this.#kv = kv;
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
		this.#kv.set(key, value as never);
	}

	reset(): void {
		for (const [key, def] of Object.entries(this.#kv.definitions))
			this.#kv.set(key as WorkspaceSettingKey, def.defaultValue as never);
	}

	destroy(): void {
		this.#stop();
	}
}
