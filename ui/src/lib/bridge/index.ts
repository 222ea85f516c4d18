import { createBrowserBridge } from './browser-bridge';
import { createDesktopBridge, type DesktopIpc } from './desktop-bridge';
import type { NativeBridge } from './types';

export type { NativeBridge, Unlisten } from './types';

// The desktop client lives in its own folder; loading it lazily keeps a browser build free of it.
const desktopModules = import.meta.glob<DesktopIpc>('../desktop/ipc.ts');

let current: NativeBridge | null = null;

/**
 * Chooses the bridge once, at start-up. An end-to-end run in a plain browser may install a fake
 * through `window.__VOXQUILL_FAKE_BRIDGE__` before the interface loads; inside the application
 * that global is ignored.
 */
export async function initBridge(): Promise<NativeBridge> {
	if (current) return current;
	// Inside the application the real bridge always wins, so a stray global can never replace it.
	const load = desktopModules['../desktop/ipc.ts'];
	if (load) {
		const ipc = await load();
		if (ipc.isDesktop()) return (current = createDesktopBridge(ipc));
	}
	const injected =
		typeof window !== 'undefined'
			? (window as unknown as { __VOXQUILL_FAKE_BRIDGE__?: NativeBridge }).__VOXQUILL_FAKE_BRIDGE__
			: undefined;
	return (current = injected ?? createBrowserBridge());
}

/** The bridge chosen at start-up; before `initBridge` has run this is the browser form. */
export function bridge(): NativeBridge {
	return current ?? createBrowserBridge();
}

export const isDesktop = (): boolean => bridge().kind === 'desktop';

/** For tests: install a specific bridge (or clear it). */
export function setBridge(b: NativeBridge | null): void {
	current = b;
}
