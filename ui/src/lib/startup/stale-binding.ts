/** Where the global toggle shortcut is kept on this machine. */
export const TOGGLE_BINDING_KEY = 'voxquill.device.shortcuts.global.toggleManualRecording';

// Keys that older versions offered as defaults and that now clash with typing or the system.
const STALE_PARTS = ['Space', ';', 'Option+R', 'F7', 'Return', 'F5'];

export const isStaleBinding = (stored: string): boolean => STALE_PARTS.some((part) => stored.includes(part));

/**
 * Removes a stored toggle shortcut that holds a stale key, so the default applies again. The
 * removal goes through the store that holds the value, so the default is what this window
 * registers now, not only at the next start. Answers the dropped text, or null.
 */
export function dropStaleToggleBinding(
	storage: Pick<Storage, 'getItem'>,
	remove: () => void,
	log: (message: string, dropped: string) => void = (m, d) => console.info(m, d)
): string | null {
	const stored = storage.getItem(TOGGLE_BINDING_KEY);
	if (stored === null || !isStaleBinding(stored)) return null;
	remove();
	log('[Startup] Dropped a stale global toggle shortcut:', stored);
	return stored;
}
