/** The commands' registrations in both matchers: each command with its own callback and key states. */
import type { Result } from '$lib/result/result';
import type { TriggerCommand } from '$lib/settings/workspace-settings';
import { resolveCommandOrControl } from './accelerator';
import type { Command, ShortcutCallback } from './commands';
import type { GlobalShortcutError, GlobalShortcutManager } from './global-shortcut-manager';
import type { LocalShortcutManagerLive } from './local-shortcut-manager';

type Callbacks = Record<TriggerCommand, ShortcutCallback>;

export function localCommandLayer(manager: LocalShortcutManagerLive, callbacks: Callbacks) {
	return {
		registerCommand: ({ command, keyCombination }: { command: Command; keyCombination: string[] }) =>
			manager.register({ id: command.id, keyCombination, callback: callbacks[command.id], on: command.on }),
		unregisterCommand: ({ commandId }: { commandId: TriggerCommand }) => manager.unregister(commandId)
	};
}

export function globalCommandLayer(manager: GlobalShortcutManager, callbacks: Callbacks, mac: () => boolean) {
	// What the system holds for each command: the toggle's fallback is registered but never stored.
	const active = new Map<TriggerCommand, string>();
	const track = async <T>(run: Promise<Result<T, GlobalShortcutError>>, then: () => void) => {
		const result = await run;
		if (!result.error) then();
		return result;
	};
	return {
		registerCommand: ({ command, accelerator }: { command: Command; accelerator: string }) => {
			const resolved = resolveCommandOrControl(accelerator, mac());
			return track(manager.register({ accelerator: resolved, callback: callbacks[command.id], on: command.on }), () =>
				active.set(command.id, resolved)
			);
		},
		unregisterCommand: ({ accelerator }: { accelerator: string }) =>
			track(manager.unregister(accelerator), () => {
				for (const [id, a] of active) if (a === accelerator) active.delete(id);
			}),
		unregisterAll: () => track(manager.unregisterAll(), () => active.clear()),
		active: (id: TriggerCommand) => active.get(id)
	};
}
