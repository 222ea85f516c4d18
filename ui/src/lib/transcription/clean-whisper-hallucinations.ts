// Speech models trained on subtitled video tend to end silent audio with a sign-off phrase.
// Tried in this order; each removes only a phrase that ends the text.
const TRAILING_PHRASES = [
	/\b(thank\s+you(?:\s+for\s+watching|\s+very\s+much)?)\b[.!?,]*$/i,
	/\b(thanks(?:\s+for\s+watching)?)\b[.!?,]*$/i,
	/\b(subtitled\s+by|subtitles\s+by)\b.*?$/i,
	/\b(goodbye|bye\s+bye|bye)\b[.!?,]*$/i,
	// A lone filler word is only dropped after other words, never as the whole text.
	/(?<=\S\s+)\b(you|yeah|okay|watching)\b[.!?,]*$/i
];

/**
 * Removes invented trailing phrases until none is left, but never the whole text: a recording
 * in which the user really said only "Bye bye." keeps it.
 */
export function cleanWhisperHallucinations(text: string): string {
	let current = text.trim();
	if (current === '') return current;
	for (let changed = true; changed;) {
		changed = false;
		for (const pattern of TRAILING_PHRASES) {
			const match = pattern.exec(current);
			if (!match) continue;
			const result = (current.slice(0, match.index) + current.slice(match.index + match[0].length)).trim();
			if (result !== current && result !== '') {
				current = result;
				changed = true;
			}
		}
	}
	return current;
}
