import { SvelteMap } from 'svelte/reactivity';
import type { KvStore } from '$lib/workspace/kv-store';
import type {
	WorkspaceSettingDefinitions,
	WorkspaceSettingKey,
	WorkspaceSettings
} from './workspace-settings';

/** The workspace settings as a reactive map that follows the settings area of the workspace. */
export function createSettings(kv: KvStore<WorkspaceSettingDefinitions>) {
	const map = new SvelteMap<string, unknown>();
	for (const key of Object.keys(kv.definitions)) map.set(key, kv.get(key as WorkspaceSettingKey));
	// An invalid value written is not reported, so the map keeps its previous value.
	const stop = kv.observeAll((changes) => {
		for (const [key, change] of changes) {
			map.set(key, change.type === 'set' ? change.value : kv.get(key));
		}
	});
	return {
		get<K extends WorkspaceSettingKey>(key: K): WorkspaceSettings[K] {
			return map.get(key) as WorkspaceSettings[K];
		},
		set<K extends WorkspaceSettingKey>(key: K, value: WorkspaceSettings[K]): void {
			kv.set(key, value as never);
		},
		reset(): void {
			for (const [key, def] of Object.entries(kv.definitions)) kv.set(key as WorkspaceSettingKey, def.defaultValue as never);
		},
		destroy: stop
	};
}

export type SettingsStore = ReturnType<typeof createSettings>;
