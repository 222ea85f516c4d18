import type { NativeBridge, Unlisten } from './types';

/**
 * Outside the application there is no native side: commands fail with a plain message (callers
 * wrap them into their own tagged errors), and events between windows do not exist.
 */
export function createBrowserBridge(): NativeBridge {
	return {
		kind: 'browser',
		invoke: (command) => Promise.reject(`Command ${command} is only available in the desktop app`),
		listen: async (): Promise<Unlisten> => () => {},
		emit: async () => {},
		emitTo: async () => {}
	};
}
