/** System-wide shortcuts, held by the core's global-shortcut plugin for the life of the process. */
import type { NativeBridge, Unlisten } from '$lib/bridge';
import { defineErrors, extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { isValidAccelerator } from './accelerator';
import type { KeyState, ShortcutCallback } from './commands';

export type GlobalShortcutError =
	| { name: 'InvalidFormat'; message: string; accelerator: string }
	| { name: 'RegisterFailed'; message: string; accelerator: string; cause: unknown }
	| { name: 'UnregisterFailed'; message: string; accelerator: string; cause: unknown }
	| { name: 'UnregisterAllFailed'; message: string; cause: unknown };

const Errors = defineErrors<{
	InvalidFormat: { accelerator: string };
	RegisterFailed: { accelerator: string; cause: unknown };
	UnregisterFailed: { accelerator: string; cause: unknown };
	UnregisterAllFailed: { cause: unknown };
}>(['InvalidFormat', 'RegisterFailed', 'UnregisterFailed', 'UnregisterAllFailed']);

type ShortcutEvent = { shortcut?: string; state?: KeyState };

export class GlobalShortcutManager {
	/** The event each registered accelerator's presses arrive on, and how to stop listening. */
	readonly #handlers = new Map<string, Unlisten>();
	#next = 0;

	constructor(private readonly bridge: () => NativeBridge) {}

	async register({
		accelerator,
		callback,
		on
	}: {
		accelerator: string;
		callback: ShortcutCallback;
		on: readonly KeyState[];
	}): Promise<Result<void, GlobalShortcutError>> {
		const cleared = await this.unregister(accelerator);
		if (cleared.error) return cleared;
		if (!isValidAccelerator(accelerator)) {
			return Errors.InvalidFormat({
				message: `Invalid accelerator format: '${accelerator}'. Must follow Electron accelerator specification.`,
				accelerator
			});
		}
		const handler = `global-shortcut:${++this.#next}`;
		const unlisten = await this.bridge().listen<ShortcutEvent>(handler, (event) => {
			if (event?.state && on.includes(event.state)) callback(event.state);
		});
		try {
			await this.bridge().invoke('plugin:global-shortcut|register', { shortcuts: [accelerator], handler });
		} catch (cause) {
			unlisten();
			return Errors.RegisterFailed({
				message: `Failed to register global shortcut '${accelerator}': ${extractErrorMessage(cause)}`,
				accelerator,
				cause
			});
		}
		this.#handlers.set(accelerator, unlisten);
		return Ok(undefined);
	}

	async unregister(accelerator: string): Promise<Result<void, GlobalShortcutError>> {
		try {
			const registered = await this.bridge().invoke('plugin:global-shortcut|is_registered', { shortcut: accelerator });
			if (registered) await this.bridge().invoke('plugin:global-shortcut|unregister', { shortcuts: [accelerator] });
		} catch (cause) {
			return Errors.UnregisterFailed({
				message: `Failed to unregister global shortcut '${accelerator}': ${extractErrorMessage(cause)}`,
				accelerator,
				cause
			});
		}
		this.#handlers.get(accelerator)?.();
		this.#handlers.delete(accelerator);
		return Ok(undefined);
	}

	async unregisterAll(): Promise<Result<void, GlobalShortcutError>> {
		try {
			await this.bridge().invoke('plugin:global-shortcut|unregister_all');
		} catch (cause) {
			return Errors.UnregisterAllFailed({
				message: `Failed to unregister all global shortcuts: ${extractErrorMessage(cause)}`,
				cause
			});
		}
		for (const unlisten of this.#handlers.values()) unlisten();
		this.#handlers.clear();
		return Ok(undefined);
	}
}
