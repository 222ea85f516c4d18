import { describe, expect, it } from 'vitest';
import { platformTexts } from './platform-texts';

describe('texts naming the system follow the platform', () => {
	it.each([
		[
			true,
			{ tagline: 'Local voice typing for Mac.', about: 'Local Voice Typing utility for macOS', badge: 'Mac Only' }
		],
		[
			false,
			{ tagline: 'Local voice typing for Linux.', about: 'Local Voice Typing utility for Linux', badge: 'Linux (X11)' }
		]
	])('mac %s', (mac, texts) => {
		expect(platformTexts(mac)).toEqual(texts);
	});
});
