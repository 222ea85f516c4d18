import { createBrowserBridge } from './browser-bridge';
import { createDesktopBridge, type DesktopIpc } from './desktop-bridge';
import type { NativeBridge } from './types';

export type { NativeBridge, Unlisten } from './types';

// The desktop client lives in its own folder; it is small, so it is loaded with the page and the
// choice below can be made synchronously before any store is created.
const desktopModules = import.meta.glob<DesktopIpc>('../desktop/ipc.ts', { eager: true });

let current: NativeBridge | null = null;

/**
 * The bridge, chosen once on first use. Inside the application the real bridge always wins, so a
 * stray global can never replace it; an end-to-end run in a plain browser may install a fake
 * through `window.__VOXQUILL_FAKE_BRIDGE__` before the interface loads.
 */
export function bridge(): NativeBridge {
	if (current) return current;
	const ipc = desktopModules['../desktop/ipc.ts'];
	if (ipc && ipc.isDesktop()) return (current = createDesktopBridge(ipc));
	const injected =
		typeof window !== 'undefined'
			? (window as unknown as { __VOXQUILL_FAKE_BRIDGE__?: NativeBridge }).__VOXQUILL_FAKE_BRIDGE__
			: undefined;
	return (current = injected ?? createBrowserBridge());
}

export const isDesktop = (): boolean => bridge().kind === 'desktop';

/** For tests: install a specific bridge (or clear the choice). */
export function setBridge(b: NativeBridge | null): void {
	current = b;
}
