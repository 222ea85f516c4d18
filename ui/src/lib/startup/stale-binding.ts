/** Where the global toggle shortcut is kept on this machine. */
export const TOGGLE_BINDING_KEY = 'voxquill.device.shortcuts.global.toggleManualRecording';

// Keys that older versions offered as defaults and that now clash with typing or the system.
const STALE_PARTS = ['Space', ';', 'Option+R', 'F7', 'Return', 'F5'];

export const isStaleBinding = (stored: string): boolean => STALE_PARTS.some((part) => stored.includes(part));

/**
 * Removes a stored toggle shortcut that holds a stale key, so the default applies again. Answers
 * the dropped text, or null when nothing was removed.
 */
export function dropStaleToggleBinding(
	storage: Pick<Storage, 'getItem' | 'removeItem'>,
	log: (message: string, dropped: string) => void = (m, d) => console.info(m, d)
): string | null {
	const stored = storage.getItem(TOGGLE_BINDING_KEY);
	if (stored === null || !isStaleBinding(stored)) return null;
	storage.removeItem(TOGGLE_BINDING_KEY);
	log('[Startup] Dropped a stale global toggle shortcut:', stored);
	return stored;
}
