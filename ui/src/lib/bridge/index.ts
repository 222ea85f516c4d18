import { BrowserBridge } from './browser-bridge';
import { DesktopBridge, findPageBridge } from './desktop-bridge';
import type { CommandName, CommandResult, InvokeArgs } from './commands';
import type { NativeBridge, Unlisten } from './types';

export type { NativeBridge, Unlisten } from './types';
export type * from './commands';
export { convertFileSrc, readFileBytes } from './desktop-bridge';

let current: NativeBridge | null = null;

/**
 * The bridge, chosen here and nowhere else, once on first use. Inside the application the real
 * bridge always wins, so a stray global can never replace it; an end-to-end run in a plain browser
 * may install a fake through `window.__VOXQUILL_FAKE_BRIDGE__` before the interface loads.
 */
export function bridge(): NativeBridge {
	if (current) return current;
	const page = findPageBridge();
	if (page) return (current = new DesktopBridge(page));
	const injected =
		typeof window !== 'undefined'
			? (window as unknown as { __VOXQUILL_FAKE_BRIDGE__?: NativeBridge }).__VOXQUILL_FAKE_BRIDGE__
			: undefined;
	return (current = injected ?? new BrowserBridge());
}

/**
 * Whether this window has a native side, so services take their desktop form. A fake bridge
 * stands in for the application, so it counts as one: tests and the browser tier then exercise
 * the same forms the application runs.
 */
export const isDesktop = (): boolean => bridge().kind !== 'browser';

/** The label of the application window this page runs in ("main", "overlay", ...). */
export const currentLabel = (): string | undefined => findPageBridge()?.label;

export function invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<CommandResult<K>> {
	return bridge().invoke(command, ...args);
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
	return bridge().listen(event, handler);
}

export function emit(event: string, payload?: unknown): Promise<void> {
	return bridge().emit(event, payload);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
	return bridge().emitTo(label, event, payload);
}

/** For tests: install a specific bridge (or clear the choice). */
export function setBridge(b: NativeBridge | null): void {
	current = b;
}
