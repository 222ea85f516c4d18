import type { CommandName, CommandResult, InvokeArgs } from './commands';
import type { NativeBridge, Unlisten } from './types';

/**
 * Outside the application there is no native side: commands fail with a plain message (callers
 * wrap them into their own tagged errors), and events between windows do not exist.
 */
export class BrowserBridge implements NativeBridge {
	readonly kind = 'browser' as const;

	invoke<K extends CommandName>(command: K, ..._args: InvokeArgs<K>): Promise<CommandResult<K>> {
		return Promise.reject(`Command ${command} is only available in the desktop app`);
	}

	async listen(): Promise<Unlisten> {
		return () => {};
	}

	async emit(): Promise<void> {}

	async emitTo(): Promise<void> {}
}
