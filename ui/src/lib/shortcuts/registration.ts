/** Registering every stored binding, the duplicate checks and resets, and the settings fields' edits. */
import type { NotificationPayload } from '$lib/services/notifications/types';
import type { Result } from '$lib/result/result';
import type { TriggerCommand } from '$lib/settings/workspace-settings';
import { pressedKeysToAccelerator } from './accelerator';
import { commandById, commands, type Command } from './commands';
import { arrayToShortcutString, sameBinding, shortcutStringToArray } from './keys';

type Binding = string | null;
type AnyResult = Result<unknown, { message: string; name?: string }>;
type Answer = Promise<AnyResult> | AnyResult;

/** A kind of binding: where it is stored and how it is registered. */
export type BindingStore = {
	get(id: TriggerCommand): Binding;
	set(id: TriggerCommand, value: Binding): void;
	defaults: Record<TriggerCommand, Binding>;
};

export type ShortcutDeps = {
	local: BindingStore & {
		registerCommand(input: { command: Command; keyCombination: string[] }): Answer;
		unregisterCommand(input: { commandId: TriggerCommand }): Answer;
	};
	global: BindingStore & {
		registerCommand(input: { command: Command; accelerator: string }): Promise<AnyResult>;
		unregisterCommand(input: { accelerator: string }): Promise<AnyResult>;
		unregisterAll(): Promise<AnyResult>;
		/** What the system holds for a command now (it may be the toggle's fallback, not the stored text). */
		active(id: TriggerCommand): string | undefined;
	};
	notify: {
		error(p: NotificationPayload): void;
		success(p: NotificationPayload): void;
		warning(p: NotificationPayload): void;
	};
	mac: boolean;
	log: { info(...a: unknown[]): void; warn(...a: unknown[]): void };
};

const moreDetails = (error: unknown) => ({ type: 'more-details' as const, error });

function notifyFailures(deps: ShortcutDeps, title: string, errors: { message: string }[]) {
	if (errors.length === 0) return;
	deps.notify.error({ title, description: errors.map((e) => e.message).join('\n'), action: moreDetails(errors) });
}

export async function registerLocalShortcuts(deps: ShortcutDeps): Promise<void> {
	const results = await Promise.all(
		commands.map((command) => {
			const binding = deps.local.get(command.id);
			return binding
				? deps.local.registerCommand({ command, keyCombination: shortcutStringToArray(binding) })
				: deps.local.unregisterCommand({ commandId: command.id });
		})
	);
	notifyFailures(
		deps,
		'Error registering local commands',
		results.flatMap((r) => (r.error ? [r.error] : []))
	);
}

export async function registerGlobalShortcuts(deps: ShortcutDeps): Promise<void> {
	const bound = commands.flatMap((command) => {
		const accelerator = deps.global.get(command.id);
		if (!accelerator) return [];
		deps.log.info(`[Shortcuts] registering global: ${command.id} = ${accelerator}`);
		return [{ command, accelerator }];
	});
	const fallback = `${deps.mac ? 'Command' : 'Control'}+Shift+F9`;
	const results = await Promise.all(
		bound.map(async ({ command, accelerator }) => {
			const id = command.id;
			deps.log.info(`[Shortcuts] attempting global registration: ${id} = ${accelerator}`);
			const result = await deps.global.registerCommand({ command, accelerator });
			if (!result.error) {
				deps.log.info(`[Shortcuts] registered: ${id} = ${accelerator}`);
				return result;
			}
			deps.log.warn(`[Shortcuts] registration failed: ${id} = ${accelerator}`, result.error);
			if (id !== 'toggleManualRecording') return result;
			deps.log.info(`[Shortcuts] trying fallback: ${id} = ${fallback}`);
			const second = await deps.global.registerCommand({ command, accelerator: fallback });
			if (second.error) deps.log.warn(`[Shortcuts] fallback also failed: ${id} = ${fallback}`, second.error);
			else deps.log.info(`[Shortcuts] fallback registered: ${id} = ${fallback}`);
			return second;
		})
	);
	notifyFailures(
		deps,
		'Error registering global commands',
		results.flatMap((r) => (r.error ? [r.error] : []))
	);
}

/**
 * The first command whose binding names the same keys as an earlier one's. "shift+a" and "a+shift"
 * are the same here: the matcher fires both on the same chord.
 */
function firstDuplicate(store: BindingStore): TriggerCommand | null {
	const seen: string[] = [];
	for (const { id } of commands) {
		const binding = store.get(id);
		if (!binding) continue;
		if (seen.some((s) => sameBinding(s, binding))) return id;
		seen.push(binding);
	}
	return null;
}

function writeDefaults(store: BindingStore) {
	for (const { id } of commands) store.set(id, store.defaults[id] ?? null);
}

/** Writes the defaults and starts registering them (not awaited). */
export function resetLocalShortcutsToDefaults(deps: ShortcutDeps): void {
	writeDefaults(deps.local);
	void registerLocalShortcuts(deps);
}

/**
 * Writes the defaults and starts registering them (not awaited). What the system holds now is let
 * go first: a command whose default is empty would otherwise keep its old accelerator until quit.
 */
export async function resetGlobalShortcutsToDefaults(deps: ShortcutDeps): Promise<void> {
	const cleared = await deps.global.unregisterAll();
	if (cleared.error)
		deps.log.warn('[Shortcuts] could not let go of the global shortcuts before the reset', cleared.error);
	writeDefaults(deps.global);
	void registerGlobalShortcuts(deps);
}

const resetNotice = (kind: 'local' | 'global') => ({
	title: 'Shortcuts reset',
	description: `Duplicate ${kind} shortcuts detected. All ${kind} shortcuts have been reset to defaults.`,
	action: { type: 'link' as const, label: 'Configure shortcuts', href: `/settings/shortcuts/${kind}` }
});

export function checkDuplicateLocalShortcuts(deps: ShortcutDeps): boolean {
	if (firstDuplicate(deps.local) === null) return false;
	resetLocalShortcutsToDefaults(deps);
	deps.notify.success(resetNotice('local'));
	return true;
}

export async function checkDuplicateGlobalShortcuts(deps: ShortcutDeps): Promise<boolean> {
	if (firstDuplicate(deps.global) === null) return false;
	await resetGlobalShortcutsToDefaults(deps);
	deps.notify.success(resetNotice('global'));
	return true;
}

const quoted = (title: string) => `"${title}"`;

/** A local field's new binding, from the recorder or typed in. */
export async function setLocalShortcut(deps: ShortcutDeps, id: TriggerCommand, keys: string[]): Promise<void> {
	const command = commandById(id);
	const cleared = await deps.local.unregisterCommand({ commandId: id });
	if (cleared.error) {
		deps.notify.error({
			title: 'Error unregistering local shortcut',
			description: cleared.error.message,
			action: moreDetails(cleared.error)
		});
	}
	const registered = await deps.local.registerCommand({ command, keyCombination: keys });
	if (registered.error) {
		deps.notify.error({
			title: 'Error registering local shortcut',
			description: registered.error.message,
			action: moreDetails(registered.error)
		});
		return;
	}
	deps.local.set(id, arrayToShortcutString(keys));
	deps.notify.success({
		title: `Local shortcut set to ${keys.join(', ')}`,
		description: `Press the shortcut to trigger ${quoted(command.title)}`
	});
}

export async function clearLocalShortcut(deps: ShortcutDeps, id: TriggerCommand): Promise<void> {
	const cleared = await deps.local.unregisterCommand({ commandId: id });
	if (cleared.error) {
		deps.notify.error({
			title: 'Error clearing local shortcut',
			description: cleared.error.message,
			action: moreDetails(cleared.error)
		});
	}
	deps.local.set(id, null);
	deps.notify.success({
		title: 'Local shortcut cleared',
		description: `Please set a new shortcut to trigger ${quoted(commandById(id).title)}`
	});
}

const INVALID_KINDS = ['InvalidFormat', 'NoKeyCode', 'MultipleKeyCodes', 'GeneratedInvalid'];

/**
 * A global field's new binding. The new accelerator is taken before the old one is let go, so a
 * refusal (another application holds it) leaves the previous shortcut working and stored.
 */
export async function setGlobalShortcut(deps: ShortcutDeps, id: TriggerCommand, keys: string[]): Promise<void> {
	const command = commandById(id);
	const invalid = (error: unknown) =>
		deps.notify.error({
			title: 'Invalid shortcut combination',
			description: `The key combination "${keys.join('+')}" is not valid. Please try a different combination.`,
			action: moreDetails(error)
		});
	const made = pressedKeysToAccelerator(keys, deps.mac);
	if (made.error) return invalid(made.error);
	const accelerator = made.data;
	const previous = deps.global.active(id) ?? deps.global.get(id);

	const registered = await deps.global.registerCommand({ command, accelerator });
	if (registered.error) {
		if (INVALID_KINDS.includes(registered.error.name ?? '')) return invalid(registered.error);
		deps.notify.error({
			title: 'Failed to register shortcut',
			description: 'Could not register the global shortcut. It may already be in use by another application.',
			action: moreDetails(registered.error)
		});
		return;
	}
	if (previous && previous !== accelerator) {
		const cleared = await deps.global.unregisterCommand({ accelerator: previous });
		if (cleared.error) {
			deps.notify.error({
				title: 'Failed to unregister shortcut',
				description: 'Could not unregister the global shortcut. It may already be in use by another application.',
				action: moreDetails(cleared.error)
			});
		}
	}
	deps.global.set(id, accelerator);
	deps.notify.success({
		title: `Global shortcut set to ${accelerator}`,
		description: `Press the shortcut to trigger ${quoted(command.title)}`
	});
}

export async function clearGlobalShortcut(deps: ShortcutDeps, id: TriggerCommand): Promise<void> {
	const current = deps.global.active(id) ?? deps.global.get(id);
	if (current) {
		const cleared = await deps.global.unregisterCommand({ accelerator: current });
		if (cleared.error) {
			deps.notify.error({
				title: 'Error clearing global shortcut',
				description: 'Could not clear the global shortcut.',
				action: moreDetails(cleared.error)
			});
		}
	}
	deps.global.set(id, null);
	deps.notify.success({
		title: 'Global shortcut cleared',
		description: `Please set a new shortcut to trigger ${quoted(commandById(id).title)}`
	});
}
