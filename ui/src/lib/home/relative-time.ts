const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
	['year', 365 * 24 * 3600],
	['month', 30 * 24 * 3600],
	['week', 7 * 24 * 3600],
	['day', 24 * 3600],
	['hour', 3600],
	['minute', 60],
	['second', 1]
];

const format = new Intl.RelativeTimeFormat('en', { numeric: 'always' });

/** "5 minutes ago", "in 2 hours"; "just now" when the date cannot be read. */
export function relativeTime(iso: string, now = Date.now()): string {
	const at = Date.parse(iso);
	if (Number.isNaN(at)) return 'just now';
	const seconds = Math.round((at - now) / 1000);
	const size = Math.abs(seconds);
	if (size < 45) return format.format(seconds < 0 ? -size : size, 'second');
	for (const [unit, length] of UNITS) {
		if (size >= length) return format.format(Math.round(seconds / length), unit);
	}
	return 'just now';
}
