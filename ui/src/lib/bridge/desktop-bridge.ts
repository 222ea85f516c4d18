import type { NativeBridge, Unlisten } from './types';

/** The subset of the desktop client module that the bridge needs. */
export interface DesktopIpc {
	invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
	listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> | Unlisten;
	emit(event: string, payload?: unknown): Promise<void> | void;
	emitTo(label: string, event: string, payload?: unknown): Promise<void> | void;
	isDesktop(): boolean;
}

export function createDesktopBridge(ipc: DesktopIpc): NativeBridge {
	return {
		kind: 'desktop',
		invoke: <T>(command: string, args?: Record<string, unknown>) =>
			ipc.invoke(command, args) as Promise<T>,
		listen: async <T>(event: string, handler: (payload: T) => void) =>
			await ipc.listen(event, handler as (payload: unknown) => void),
		emit: async (event, payload) => {
			await ipc.emit(event, payload);
		},
		emitTo: async (label, event, payload) => {
			await ipc.emitTo(label, event, payload);
		}
	};
}
