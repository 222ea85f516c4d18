import { describe, expect, it } from 'vitest';
import { clips, SoundService, themeClips, type SoundEvent } from './sound-service';

function setup(theme = 'classic', off: string[] = []) {
	const created: string[] = [];
	const played: string[] = [];
	let current = theme;
	const steps: (() => void)[] = [];
	const service = new SoundService({
		schedule: (step) => steps.push(step),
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
	const runSteps = () => steps.splice(0).forEach((step) => step());
	return { service, created, played, runSteps, setTheme: (t: string) => (current = t) };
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

	it('builds the nine themed players in the scheduled step, once, and a new player per completion cue', async () => {
		const { service, created, runSteps } = setup();
		expect(created).toEqual([]);
		runSteps();
		expect(created).toHaveLength(9);
		expect(new Set(created)).toEqual(new Set(Object.values(themeClips).flatMap((roles) => Object.values(roles))));
		await service.playSound('manual-start');
		await service.playSound('manual-start');
		expect(created).toHaveLength(9);
		await service.playSound('transcriptionComplete');
		await service.playSound('transcriptionComplete');
		expect(created).toHaveLength(11);
	});

	it('a play before the scheduled step builds the players and plays the right clip; the step adds none', async () => {
		const { service, created, played, runSteps } = setup('scifi');
		expect(await service.playSound('vad-stop')).toEqual({ data: undefined, error: null });
		expect(played).toEqual([clips.bell]);
		expect(created).toHaveLength(9);
		runSteps();
		expect(created).toHaveLength(9);
		await service.playSound('manual-start');
		expect(played).toEqual([clips.bell, clips.chime]);
	});

	it('a switch silences only its own event', async () => {
		const { service, played } = setup('classic', ['sound.manualStart']);
		await service.playSoundIfEnabled('manual-start');
		await service.playSoundIfEnabled('vad-start');
		expect(played).toEqual([clips.buttonPress]);
	});

	it('a player that refuses is a Play error', async () => {
		const service = new SoundService({
			schedule: () => {},
			theme: () => 'classic',
			enabled: () => true,
			createPlayer: () => ({ currentTime: 0, play: () => Promise.reject(new Error('NotAllowedError')) })
		});
		const r = await service.playSound('manual-stop');
		expect(r.error).toMatchObject({ name: 'Play', message: 'Failed to play sound: NotAllowedError' });
	});
});
