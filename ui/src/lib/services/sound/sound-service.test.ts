import { describe, expect, it } from 'vitest';
import { clips, SoundService, type SoundEvent } from './sound-service';

function setup(theme = 'classic', off: string[] = []) {
	const created: string[] = [];
	const played: string[] = [];
	let current = theme;
	const service = new SoundService({
		theme: () => current,
		enabled: (key) => !off.includes(key),
		createPlayer: (src) => {
			created.push(src);
			const player = {
				currentTime: 5,
				async play() {
					expect(player.currentTime).toBe(0);
					played.push(src);
				}
			};
			return player;
		}
	});
	return { service, created, played, setTheme: (t: string) => (current = t) };
}

describe('sound cues', () => {
	const table: [string, SoundEvent, string][] = [
		['classic', 'manual-start', clips.buttonPress],
		['classic', 'vad-capture', clips.blip],
		['classic', 'manual-cancel', clips.shortCue],
		['', 'manual-start', clips.buttonPress],
		['modern', 'vad-start', clips.shortCue],
		['modern', 'manual-stop', clips.snoozePress1],
		['modern', 'manual-cancel', clips.snoozePress2],
		['scifi', 'vad-start', clips.chime],
		['scifi', 'vad-stop', clips.bell],
		['scifi', 'transcriptionComplete', clips.bell],
		['modern', 'transformationComplete', clips.chime]
	];
	it.each(table)('theme %j plays %s with its clip', async (theme, event, clip) => {
		const { service, played } = setup(theme);
		expect(await service.playSound(event)).toEqual({ data: undefined, error: null });
		expect(played).toEqual([clip]);
	});

	it("makes a themed player at its cue's first play and reuses it, and a new player per completion cue", async () => {
		const { service, created, played, setTheme } = setup('scifi');
		// Nothing at start: the first player starts the page's media stack.
		expect(created).toEqual([]);
		await service.playSound('vad-stop');
		await service.playSound('manual-stop');
		expect(created).toEqual([clips.bell]);
		await service.playSound('manual-start');
		setTheme('classic');
		await service.playSound('manual-start');
		expect(created).toEqual([clips.bell, clips.chime, clips.buttonPress]);
		await service.playSound('transcriptionComplete');
		await service.playSound('transcriptionComplete');
		expect(created).toEqual([clips.bell, clips.chime, clips.buttonPress, clips.bell, clips.bell]);
		expect(played).toEqual([clips.bell, clips.bell, clips.chime, clips.buttonPress, clips.bell, clips.bell]);
	});

	it('a switch silences only its own event', async () => {
		const { service, played } = setup('classic', ['sound.manualStart']);
		await service.playSoundIfEnabled('manual-start');
		await service.playSoundIfEnabled('vad-start');
		expect(played).toEqual([clips.buttonPress]);
	});

	it('a player that refuses is a Play error', async () => {
		const service = new SoundService({
			theme: () => 'classic',
			enabled: () => true,
			createPlayer: () => ({ currentTime: 0, play: () => Promise.reject(new Error('NotAllowedError')) })
		});
		const r = await service.playSound('manual-stop');
		expect(r.error).toMatchObject({ name: 'Play', message: 'Failed to play sound: NotAllowedError' });
	});
});
