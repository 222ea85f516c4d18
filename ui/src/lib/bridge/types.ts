import type { CommandName, CommandResult, InvokeArgs } from './commands';

export type Unlisten = () => void;

/**
 * The one way the interface reaches the native side: application commands, plugin operations
 * ("plugin:<name>|<operation>") and events. Picked once at start-up (see `index.ts`).
 */
export interface NativeBridge {
	/** "desktop" inside the application, "browser" in a plain browser, "fake" in tests. */
	readonly kind: 'desktop' | 'browser' | 'fake';
	/** Rejects with the native side's error value (a message text or a tagged object). */
	invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<CommandResult<K>>;
	listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
	emit(event: string, payload?: unknown): Promise<void>;
	emitTo(label: string, event: string, payload?: unknown): Promise<void>;
	/**
	 * Calls `listener` with a command's name when its call has left the page (after its bulk bytes
	 * were sent), before the answer. Bridges that cannot tell leave it out.
	 */
	onPosted?(listener: (command: string) => void): Unlisten;
}
