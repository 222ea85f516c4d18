/**
 * The history limit as typed: a whole number above zero, or null when the input must be ignored.
 * The field's maximum is only a hint, so larger numbers pass as typed.
 */
export function parseHistoryLimit(input: string): number | null {
	const text = input.trim();
	if (!/^\d+$/.test(text)) return null;
	const n = Number(text);
	return Number.isSafeInteger(n) && n > 0 ? n : null;
}
