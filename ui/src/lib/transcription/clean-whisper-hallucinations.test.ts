import { describe, expect, it } from 'vitest';
import { cleanWhisperHallucinations } from './clean-whisper-hallucinations';

describe('cleanWhisperHallucinations', () => {
	it.each([
		['Hello world. Thank you.', 'Hello world.'],
		['Call me. Thank you very much! Goodbye!', 'Call me.'],
		['Meeting at noon. Subtitles by the community', 'Meeting at noon.'],
		['Bye bye.', 'Bye bye.'],
		['Okay.', 'Okay.'],
		// The whole phrase would leave nothing, so only the trailing filler word goes.
		['Thank you.', 'Thank'],
		['I love you', 'I love'],
		['you', 'you'],
		// "Bye." goes first, then the exposed "watching!", then nothing matches "Thanks for".
		['Hello. Thanks for watching! Bye.', 'Hello. Thanks for'],
		['  Plain text stays.  ', 'Plain text stays.'],
		// Case does not matter; the full phrase would empty the text, so only the filler goes.
		['THANKS FOR WATCHING', 'THANKS FOR'],
		['We met. THANK YOU FOR WATCHING...', 'We met.'],
		['Youth thank-you notes', 'Youth thank-you notes'],
		['   ', ''],
		['', '']
	])('%j → %j', (input, expected) => {
		expect(cleanWhisperHallucinations(input)).toBe(expected);
	});
});
