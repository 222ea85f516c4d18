import { describe, expect, it } from 'vitest';
import { clips, SoundService, type SoundEvent } from './sound-service';

function setup(theme = 'classic', off: string[] = []) {
	const played: string[] = [];
	const prepared: string[][] = [];
	let woken = 0;
	let current = theme;
	const service = new SoundService({
		theme: () => current,
		enabled: (key) => !off.includes(key),
		output: {
			async play(src) {
				played.push(src);
			},
			async prepare(srcs) {
				prepared.push(srcs);
			},
			wake: () => void woken++
		}
	});
	return { service, played, prepared, woken: () => woken, setTheme: (t: string) => (current = t) };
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

	it("prepares the current theme's clips of a take and the bell", async () => {
		const { service, prepared, played } = setup('modern');
		await service.prepare();
		expect(prepared).toEqual([[clips.shortCue, clips.snoozePress1, clips.snoozePress2, clips.bell]]);
		expect(played).toEqual([]);
	});

	it('a switch silences only its own event, and opens no output for it', async () => {
		const { service, played, woken } = setup('classic', ['sound.manualStart']);
		service.wakeFor('manual-start');
		expect(woken()).toBe(0);
		await service.playSoundIfEnabled('manual-start');
		await service.playSoundIfEnabled('vad-start');
		expect(played).toEqual([clips.buttonPress]);
		service.wakeFor('vad-start');
		expect(woken()).toBe(1);
	});

	it('a player that refuses is a Play error', async () => {
		const service = new SoundService({
			theme: () => 'classic',
			enabled: () => true,
			output: { play: () => Promise.reject(new Error('NotAllowedError')), prepare: async () => {}, wake: () => {} }
		});
		const r = await service.playSound('manual-stop');
		expect(r.error).toMatchObject({ name: 'Play', message: 'Failed to play sound: NotAllowedError' });
	});
});
