import { describe, expect, it, vi } from 'vitest';
import type { NotificationPayload } from '$lib/services/notifications/types';
import { globalShortcutDefaults } from '$lib/settings/device-config-definitions';
import { localShortcutDefaults, type TriggerCommand } from '$lib/settings/workspace-settings';
import { globalCommandLayer, localCommandLayer } from './command-layers';
import { commandCallbacks, type TriggerActions } from './commands';
import { GlobalShortcutManager } from './global-shortcut-manager';
import { LocalShortcutManagerLive } from './local-shortcut-manager';
import * as reg from './registration';
import { enterShortcut } from './manual-entry';
import { fakeShortcutPlugin, fakeWindow } from '$test/shortcuts';

function store(
	defaults: Record<TriggerCommand, string | null>,
	stored: Partial<Record<TriggerCommand, string | null>>
) {
	const values = { ...defaults, ...stored };
	return {
		values,
		get: (id: TriggerCommand) => values[id],
		set: (id: TriggerCommand, v: string | null) => void (values[id] = v),
		defaults
	};
}

/** The shortcut operations over real managers, a plugin that remembers its grabs, and in-memory stores. */
function setup({
	local = {},
	global = {},
	refused = []
}: {
	local?: Partial<Record<TriggerCommand, string | null>>;
	global?: Partial<Record<TriggerCommand, string | null>>;
	refused?: string[];
} = {}) {
	const plugin = fakeShortcutPlugin(refused);
	const actions = Object.fromEntries(
		[
			'startManualRecording',
			'stopManualRecording',
			'toggleManualRecording',
			'cancelManualRecording',
			'startVadRecording',
			'stopVadRecording',
			'toggleVadRecording',
			'openTransformationPicker',
			'runTransformationOnClipboard',
			'pushToTalk'
		].map((name) => [name, vi.fn(async () => {})])
	) as unknown as Record<keyof TriggerActions, ReturnType<typeof vi.fn>>;
	const callbacks = commandCallbacks(actions as unknown as TriggerActions);
	const w = fakeWindow();
	const localManager = new LocalShortcutManagerLive({ window: w.window, document: w.document, mac: () => false });
	const localLayer = localCommandLayer(localManager, callbacks);
	const globalLayer = globalCommandLayer(new GlobalShortcutManager(() => plugin.bridge), callbacks, () => false);
	const notes: { variant: string; p: NotificationPayload }[] = [];
	const note = (variant: string) => (p: NotificationPayload) => void notes.push({ variant, p });
	const deps: reg.ShortcutDeps = {
		local: { ...store(localShortcutDefaults, local), ...localLayer },
		global: { ...store(globalShortcutDefaults(false), global), ...globalLayer },
		notify: { error: note('error'), success: note('success'), warning: note('warning') },
		mac: false,
		log: { info: () => {}, warn: () => {} }
	};
	const settle = () => new Promise((r) => setTimeout(r, 0));
	return { deps, plugin, actions, notes, localManager, w, settle };
}

const DEFAULT_ACCELERATORS = [
	'Alt+Shift+D',
	"Control+Shift+'",
	'Control+Shift+F8',
	'Control+Shift+R',
	'Control+Shift+X'
];

describe('global registration at start-up', () => {
	it('registers the Linux defaults and the presses reach the actions by their key states', async () => {
		const { deps, plugin, actions, notes } = setup();
		await reg.registerGlobalShortcuts(deps);
		expect(plugin.held()).toEqual(DEFAULT_ACCELERATORS);
		plugin.press('Alt+Shift+D', 'Pressed');
		plugin.press('Alt+Shift+D', 'Released');
		plugin.press('Control+Shift+F8', 'Pressed');
		plugin.press('Control+Shift+F8', 'Released');
		expect(actions.pushToTalk.mock.calls).toEqual([['Pressed'], ['Released']]);
		expect(actions.toggleManualRecording).toHaveBeenCalledTimes(1);
		expect(notes).toEqual([]);
	});

	it.each([
		[
			'a refused toggle falls back to F9 quietly, and the setting keeps F8',
			['Control+Shift+F8'],
			'Control+Shift+F9',
			[]
		],
		[
			'toggle and fallback both refused: one notification, about the fallback',
			['Control+Shift+F8', 'Control+Shift+F9'],
			null,
			["Failed to register global shortcut 'Control+Shift+F9'"]
		],
		[
			'two refusals: one notification with both',
			['Control+Shift+X', 'Control+Shift+R'],
			'Control+Shift+F8',
			["'Control+Shift+X'", "'Control+Shift+R'"]
		]
	])('%s', async (_, refused, toggleHeld, lines) => {
		const { deps, plugin, notes } = setup({ refused });
		await reg.registerGlobalShortcuts(deps);
		expect(deps.global.active('toggleManualRecording') ?? null).toBe(toggleHeld);
		expect(deps.global.get('toggleManualRecording')).toBe('Control+Shift+F8');
		expect(plugin.held()).toEqual(
			[
				...DEFAULT_ACCELERATORS.filter((a) => !refused.includes(a)),
				...(toggleHeld === 'Control+Shift+F9' ? [toggleHeld] : [])
			].sort()
		);
		if (lines.length === 0) return expect(notes).toEqual([]);
		expect(notes).toHaveLength(1);
		expect(notes[0].p.title).toBe('Error registering global commands');
		const description = notes[0].p.description.split('\n');
		expect(description).toHaveLength(lines.length);
		lines.forEach((l, i) => expect(description[i]).toContain(l));
		expect(notes[0].p.action?.type).toBe('more-details');
	});

	it('reports a stored text that is no accelerator as an invalid format', async () => {
		const { deps, notes } = setup({ global: { cancelManualRecording: 'Hyper+A' } });
		await reg.registerGlobalShortcuts(deps);
		expect(notes.map((n) => n.p.description)).toEqual([
			"Invalid accelerator format: 'Hyper+A'. Must follow Electron accelerator specification."
		]);
	});
});

describe('duplicate checks', () => {
	it('resets local bindings that name the same keys in another order, once', async () => {
		const { deps, notes, localManager, settle } = setup({
			local: { pushToTalk: 'shift+a', cancelManualRecording: 'a+shift', startVadRecording: 'k' }
		});
		await reg.registerLocalShortcuts(deps);
		expect(reg.checkDuplicateLocalShortcuts(deps)).toBe(true);
		await settle();
		expect(deps.local.get('startVadRecording')).toBeNull();
		expect(deps.local.get('pushToTalk')).toBe('p');
		expect(localManager.combinationOf('startVadRecording')).toBeUndefined();
		expect(localManager.combinationOf('pushToTalk')).toEqual(['p']);
		expect(notes).toEqual([
			{
				variant: 'success',
				p: {
					title: 'Shortcuts reset',
					description: 'Duplicate local shortcuts detected. All local shortcuts have been reset to defaults.',
					action: { type: 'link', label: 'Configure shortcuts', href: '/settings/shortcuts/local' }
				}
			}
		]);
		expect(reg.checkDuplicateLocalShortcuts(deps)).toBe(false);
	});

	it('lets go of every old accelerator at a global reset, also of commands without a default', async () => {
		const { deps, plugin, notes, settle } = setup({
			global: {
				startManualRecording: 'Control+Shift+K',
				stopManualRecording: 'Control+Shift+J',
				startVadRecording: 'Control+Shift+J'
			}
		});
		await reg.registerGlobalShortcuts(deps);
		expect(plugin.held()).toContain('Control+Shift+K');
		notes.length = 0; // the duplicate itself was refused by the plugin in that pass
		expect(await reg.checkDuplicateGlobalShortcuts(deps)).toBe(true);
		await settle();
		expect(plugin.held()).toEqual(DEFAULT_ACCELERATORS);
		expect(deps.global.get('startManualRecording')).toBeNull();
		expect(notes.map((n) => [n.variant, n.p.title, n.p.action])).toEqual([
			['success', 'Shortcuts reset', { type: 'link', label: 'Configure shortcuts', href: '/settings/shortcuts/global' }]
		]);
	});

	it('finds no duplicates among the defaults', async () => {
		const { deps, notes } = setup();
		expect(reg.checkDuplicateLocalShortcuts(deps)).toBe(false);
		expect(await reg.checkDuplicateGlobalShortcuts(deps)).toBe(false);
		expect(notes).toEqual([]);
	});
});

describe('local registration', () => {
	it('collects the failures of one pass into one notification', async () => {
		const { deps, notes } = setup();
		const failing = {
			...deps,
			local: {
				...deps.local,
				registerCommand: async () => ({
					data: null,
					error: { name: 'RegisterFailed', message: 'Failed to register local shortcut: busy' }
				})
			}
		};
		await reg.registerLocalShortcuts(failing);
		expect(notes).toHaveLength(1);
		expect(notes[0].p.title).toBe('Error registering local commands');
		expect(notes[0].p.description.split('\n')).toHaveLength(5);
	});
});

describe('editing a global shortcut', () => {
	it.each([
		[
			'a refused new accelerator keeps the old one held and stored',
			['Control+Shift+K'],
			['Control+Shift+F8'],
			'Control+Shift+F8',
			'Failed to register shortcut'
		],
		[
			'an accepted one replaces the old one',
			[],
			['Control+Shift+K'],
			'Control+Shift+K',
			'Global shortcut set to Control+Shift+K'
		]
	])('%s', async (_, refused, heldToggle, stored, title) => {
		const { deps, plugin, notes } = setup({ refused });
		await reg.registerGlobalShortcuts(deps);
		await reg.setGlobalShortcut(deps, 'toggleManualRecording', ['control', 'shift', 'k']);
		expect(plugin.held().filter((a) => /F8|\+K$/.test(a))).toEqual(heldToggle);
		expect(deps.global.get('toggleManualRecording')).toBe(stored);
		expect(notes.map((n) => n.p.title)).toEqual([title]);
	});

	it('replaces the fallback the toggle holds, not only the stored text', async () => {
		const { deps, plugin } = setup({ refused: ['Control+Shift+F8'] });
		await reg.registerGlobalShortcuts(deps);
		await reg.setGlobalShortcut(deps, 'toggleManualRecording', ['control', 'shift', 'k']);
		expect(plugin.held()).not.toContain('Control+Shift+F9');
		expect(plugin.held()).toContain('Control+Shift+K');
	});

	it('refuses keys that make no accelerator before touching anything', async () => {
		const { deps, plugin, notes } = setup();
		await reg.registerGlobalShortcuts(deps);
		await reg.setGlobalShortcut(deps, 'toggleManualRecording', ['shift']);
		expect(plugin.held()).toEqual(DEFAULT_ACCELERATORS);
		expect(notes.map((n) => [n.p.title, n.p.description])).toEqual([
			['Invalid shortcut combination', 'The key combination "shift" is not valid. Please try a different combination.']
		]);
	});

	it('clears: the accelerator is let go and the setting emptied', async () => {
		const { deps, plugin, notes } = setup();
		await reg.registerGlobalShortcuts(deps);
		await reg.clearGlobalShortcut(deps, 'pushToTalk');
		expect(plugin.held()).not.toContain('Alt+Shift+D');
		expect(deps.global.get('pushToTalk')).toBeNull();
		expect(notes.map((n) => n.p.description)).toEqual(['Please set a new shortcut to trigger "Push to talk"']);
	});
});

describe('editing a local shortcut', () => {
	it('registers the recorded keys at once and stores them joined', async () => {
		const { deps, w, localManager, actions, notes } = setup();
		localManager.listen();
		await reg.setLocalShortcut(deps, 'toggleManualRecording', ['control', 'k']);
		w.down('Control');
		w.down('k');
		expect(actions.toggleManualRecording).toHaveBeenCalledTimes(1);
		expect(deps.local.get('toggleManualRecording')).toBe('control+k');
		expect(notes.map((n) => [n.p.title, n.p.description])).toEqual([
			['Local shortcut set to control, k', 'Press the shortcut to trigger "Toggle recording"']
		]);
	});
});

describe('a shortcut typed by hand', () => {
	it.each([
		// The popover's own example registers what it says, not Shift+A.
		['global', 'ctrl+shift+a', 'Control+Shift+A', 'Global shortcut set to Control+Shift+A'],
		['global', 'Control+Shift+A', 'Control+Shift+A', 'Global shortcut set to Control+Shift+A'],
		['global', 'option+cmd+space', 'Alt+Super+Space', 'Global shortcut set to Alt+Super+Space'],
		['global', 'super+F9', 'Super+F9', 'Global shortcut set to Super+F9'],
		['global', 'hyper+a', null, 'Invalid shortcut combination'],
		['global', 'fn+a', null, 'Invalid shortcut combination'],
		['global', 'ctrl+', null, 'Invalid shortcut combination'],
		// Local bindings are matched in lower case: typed capitals must not leave one that never matches.
		['local', 'Shift+P', 'shift+p', 'Local shortcut set to shift, p'],
		['local', 'ctrl+k', 'control+k', 'Local shortcut set to control, k'],
		['local', 'hyper+k', null, 'Invalid shortcut combination']
	] as const)('%s "%s" gives %s', async (kind, typed, stored, title) => {
		const { deps, plugin, notes } = setup();
		await reg.registerGlobalShortcuts(deps);
		const before = plugin.held();
		await enterShortcut(deps, kind, 'startManualRecording', typed);
		expect(notes.map((n) => n.p.title)).toEqual([title]);
		expect(deps[kind].get('startManualRecording')).toBe(stored);
		if (kind === 'global') expect(plugin.held()).toEqual(stored ? [...before, stored].sort() : before);
	});

	it('a local binding typed with capitals fires on the keys it names', async () => {
		const { deps, w, localManager, actions } = setup();
		localManager.listen();
		await enterShortcut(deps, 'local', 'toggleManualRecording', 'Shift+K');
		w.down('Shift');
		w.down('K');
		expect(actions.toggleManualRecording).toHaveBeenCalledTimes(1);
	});
});
