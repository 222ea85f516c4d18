import { describe, expect, it } from 'vitest';
import { platformTexts } from './platform-texts';

describe('texts naming the system follow the platform', () => {
	it('keeps the words written for macOS on macOS', () => {
		expect(platformTexts(true)).toMatchObject({
			tagline: 'Local voice typing for Mac.',
			about: 'Local Voice Typing utility for macOS',
			badge: 'Mac Only',
			localBadge: '⚡ local gpu'
		});
		expect(platformTexts(true).privacy).toContain('No accounts, no clouds');
		expect(platformTexts(true).vadNotice).toContain('MediaRecorder');
	});

	// Inference runs on the CPU here, the web view has no media recorder, and five cloud services
	// are on offer: no text may say otherwise.
	it('says only what is true on Linux', () => {
		const texts = platformTexts(false);
		expect(texts).toMatchObject({
			tagline: 'Local voice typing for Linux.',
			about: 'Local Voice Typing utility for Linux',
			badge: 'Linux (X11)',
			localBadge: '⚡ local cpu'
		});
		const all = Object.values(texts).join('\n');
		expect(all).not.toMatch(/gpu|MediaRecorder|no clouds|\bmac(os)?\b/i);
		expect(texts.privacy).toContain('cloud transcription service');
	});
});
