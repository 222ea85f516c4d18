/** Entries that answer Ctrl+digit (Command+digit on macOS): the first ten, 1..9 then 0. */
export const DIGIT_KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'] as const;

export const isMacPlatform = (): boolean =>
	typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || navigator.userAgent);

/** The badge of the entry at `index`, or none past the tenth. */
export function digitBadge(index: number, mac: boolean): string | undefined {
	const digit = DIGIT_KEYS[index];
	return digit === undefined ? undefined : `${mac ? '⌘' : 'Ctrl'}${digit}`;
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

/**
 * The entry a key press chooses: the modifier with a digit and nothing else. The digit is read
 * from the physical key too, so layouts whose digit row needs Shift still work.
 */
export function digitChoice(event: KeyLike, mac: boolean): number | null {
	const modifier = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
	if (!modifier || event.altKey) return null;
	const fromCode = /^Digit([0-9])$/.exec(event.code ?? '')?.[1];
	const digit = (/^[0-9]$/.test(event.key) ? event.key : fromCode) as (typeof DIGIT_KEYS)[number] | undefined;
	if (digit === undefined) return null;
	return DIGIT_KEYS.indexOf(digit);
}
