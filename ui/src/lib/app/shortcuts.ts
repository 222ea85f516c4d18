/** The shortcut layers of this window, wired to the settings, the notifications and the bridge. */
import { defineMutation } from '$lib/query/define';
import { globalShortcutDefaults, isMac } from '$lib/settings/device-config-definitions';
import { localShortcutDefaults, type TriggerCommand } from '$lib/settings/workspace-settings';
import { recordingCommands } from '$lib/startup/recording-commands';
import { globalCommandLayer, localCommandLayer } from '$lib/shortcuts/command-layers';
import { commandCallbacks } from '$lib/shortcuts/commands';
import type { DocumentLike, EventSource } from '$lib/shortcuts/local-shortcut-manager';
import * as registration from '$lib/shortcuts/registration';
import { PressedKeysTracker } from '$lib/shortcuts/key-recorder.svelte';
import { desktopServices } from './desktop-services';
import { notify } from './notify';
import { services } from './services';
import { deviceConfig, settings } from './settings';
import { enterShortcut } from '$lib/shortcuts/manual-entry';

const callbacks = commandCallbacks(recordingCommands);

export const localShortcutManager = services.localShortcuts;
export const globalShortcutManager = desktopServices.globalShortcuts;

const localLayer = localCommandLayer(localShortcutManager, callbacks);
const globalLayer = globalCommandLayer(globalShortcutManager, callbacks, isMac);

export const localShortcuts = {
	registerCommand: defineMutation({
		mutationKey: ['shortcuts', 'registerCommandLocally'],
		resultMutationFn: localLayer.registerCommand
	}),
	unregisterCommand: defineMutation({
		mutationKey: ['shortcuts', 'unregisterCommandLocally'],
		resultMutationFn: localLayer.unregisterCommand
	})
};

export const globalShortcuts = {
	registerCommand: defineMutation({
		mutationKey: ['shortcuts', 'registerCommandGlobally'],
		resultMutationFn: globalLayer.registerCommand
	}),
	unregisterCommand: defineMutation({
		mutationKey: ['shortcuts', 'unregisterCommandGlobally'],
		resultMutationFn: globalLayer.unregisterCommand
	}),
	unregisterAll: defineMutation({
		mutationKey: ['shortcuts', 'unregisterAllGlobalShortcuts'],
		resultMutationFn: (_: void) => globalLayer.unregisterAll()
	})
};

const log = { info: console.info, warn: console.warn };

/** The shortcut operations' view of this window. */
export const shortcutDeps: registration.ShortcutDeps = {
	local: {
		get: (id) => settings.get(`shortcut.${id}`),
		set: (id, value) => settings.set(`shortcut.${id}`, value),
		defaults: localShortcutDefaults,
		registerCommand: localShortcuts.registerCommand,
		unregisterCommand: localShortcuts.unregisterCommand
	},
	global: {
		get: (id) => deviceConfig.get(`shortcuts.global.${id}`),
		set: (id, value) => deviceConfig.set(`shortcuts.global.${id}`, value),
		get defaults() {
			return globalShortcutDefaults(isMac());
		},
		registerCommand: globalShortcuts.registerCommand,
		unregisterCommand: globalShortcuts.unregisterCommand,
		unregisterAll: globalShortcuts.unregisterAll,
		active: globalLayer.active
	},
	notify: {
		error: (p) => void notify.error(p),
		success: (p) => void notify.success(p),
		warning: (p) => void notify.warning(p)
	},
	get mac() {
		return isMac();
	},
	log
};

export const registerLocalShortcuts = () => registration.registerLocalShortcuts(shortcutDeps);
export const registerGlobalShortcuts = () => registration.registerGlobalShortcuts(shortcutDeps);
export const resetLocalShortcutsToDefaults = () => registration.resetLocalShortcutsToDefaults(shortcutDeps);
export const resetGlobalShortcutsToDefaults = () => registration.resetGlobalShortcutsToDefaults(shortcutDeps);

/**
 * The start-up's registration steps, each as soon as its bindings are known: the global ones are
 * this machine's settings, there from the start; the local ones are workspace settings, read once
 * its stored state is in, never after the recordings' files. The duplicate check follows the pass
 * so a reset never races the accelerators it is taking.
 */
export const startupHooks = {
	registerLocalShortcuts: async () => {
		await settings.whenLoaded;
		const pass = registerLocalShortcuts();
		registration.checkDuplicateLocalShortcuts(shortcutDeps);
		await pass;
	},
	registerGlobalShortcuts: async () => {
		await registerGlobalShortcuts();
		await registration.checkDuplicateGlobalShortcuts(shortcutDeps);
	},
	startLocalKeyListener: () => localShortcutManager.listen()
};

export type ShortcutKind = 'local' | 'global';

/** What a shortcut field of each kind reads and does. */
export const shortcutFields: Record<
	ShortcutKind,
	{
		binding(id: TriggerCommand): string | null;
		defaultOf(id: TriggerCommand): string | null;
		set(id: TriggerCommand, keys: string[]): Promise<void>;
		/** A shortcut typed by hand. */
		enter(id: TriggerCommand, text: string): Promise<void>;
		clear(id: TriggerCommand): Promise<void>;
	}
> = {
	local: {
		binding: shortcutDeps.local.get,
		defaultOf: (id) => shortcutDeps.local.defaults[id],
		set: (id, keys) => registration.setLocalShortcut(shortcutDeps, id, keys),
		enter: (id, text) => enterShortcut(shortcutDeps, 'local', id, text),
		clear: (id) => registration.clearLocalShortcut(shortcutDeps, id)
	},
	global: {
		binding: shortcutDeps.global.get,
		defaultOf: (id) => shortcutDeps.global.defaults[id],
		// Typed text may use any case ("Control+Shift+A"): the conversion reads keyboard-event keys.
		set: (id, keys) =>
			registration.setGlobalShortcut(
				shortcutDeps,
				id,
				keys.map((k) => k.toLowerCase())
			),
		enter: (id, text) => enterShortcut(shortcutDeps, 'global', id, text),
		clear: (id) => registration.clearGlobalShortcut(shortcutDeps, id)
	}
};

/** The pressed-keys tracker of a shortcut table; its unsupported keys are warned about. */
export const createPressedKeysTracker = () =>
	new PressedKeysTracker({
		window: globalThis as unknown as EventSource,
		document: globalThis.document as unknown as DocumentLike,
		mac: isMac,
		unsupported: (key) =>
			shortcutDeps.notify.warning({
				title: 'Unsupported key',
				description: `The key "${key}" is not supported. Please try a different key.`
			})
	});
