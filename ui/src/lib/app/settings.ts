import { Settings } from '$lib/settings/settings.svelte';
import { DeviceConfigStore } from '$lib/settings/device-config.svelte';
import { createNativeSecretStore } from '$lib/settings/secret-store';
import { migrateOldSettings } from '$lib/settings/settings-migration';
import { notifyLater } from '$lib/services/notifications/feedback-sink';
import { workspaceSettingDefinitions } from '$lib/settings/workspace-settings';
import { desktop, nativeBridge } from './form';
import { loadWorkspace } from './load-workspace';

// The workspace follows after the first paint and these settings attach to it then; until then
// they show what they showed last time.
export const settings = new Settings(
	{ definitions: workspaceSettingDefinitions },
	{ snapshot: typeof localStorage === 'undefined' ? undefined : localStorage }
);
void loadWorkspace().then(
	({ corvane }) => settings.attach(corvane.kv, corvane.idb?.whenLoaded),
	(error) => console.error('[Settings] The workspace did not load; the settings are not kept:', error)
);

const nativeSide = desktop;

export const deviceConfig = new DeviceConfigStore({
	secrets: nativeSide ? createNativeSecretStore(nativeBridge) : null,
	warn: (message, error) => console.warn(message, error ?? ''),
	onUpdateError: (title, description) => notifyLater('error', { title, description }),
	onSecretsUnavailable: () => {
		if (!nativeSide) return; // a plain browser never had a credential store to lose
		notifyLater('warning', {
			title: 'API keys kept for this session only',
			description:
				'The system credential store is not available, so API keys you enter are kept in memory until VoxQuill quits. They are never saved as plain text.',
			persist: true
		});
	}
});

/** The one-time move of older settings; started by the application layout, not awaited. */
export async function runSettingsMigration() {
	const { corvane } = await loadWorkspace();
	return migrateOldSettings({
		storage: localStorage,
		whenReady: corvane.whenReady,
		kv: corvane.kv,
		batch: corvane.batch,
		deviceConfig
	});
}

/** "Reset to defaults": workspace settings first, then this machine's. */
export function resetAllSettings() {
	settings.reset();
	deviceConfig.reset();
}
