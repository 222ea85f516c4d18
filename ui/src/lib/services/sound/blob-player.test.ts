import { describe, expect, it, vi } from 'vitest';
import { blobPlayers } from './blob-player';

function setup(failFirst = false) {
	const fetched: string[] = [];
	const elements: { src: string; currentTime: number; plays: number[] }[] = [];
	let failures = failFirst ? 1 : 0;
	let urls = 0;
	const make = blobPlayers({
		fetchBytes: async (src) => {
			fetched.push(src);
			if (failures-- > 0) throw new Error('HTTP 500');
			return new Blob([src]);
		},
		createObjectUrl: (blob) => `blob:${++urls}:${blob.size}`,
		createAudio: (src) => {
			const element = {
				src,
				currentTime: 7,
				plays: [] as number[],
				play: async () => void element.plays.push(element.currentTime)
			};
			elements.push(element);
			return element;
		}
	});
	return { make, fetched, elements };
}

describe('cue players', () => {
	it('play from a blob URL of the clip, fetched once for all players of that clip, from the start each time', async () => {
		const { make, fetched, elements } = setup();
		const a = make('voxquill://localhost/_app/bell.mp3');
		const b = make('voxquill://localhost/_app/bell.mp3');
		const c = make('data:audio/mpeg;base64,AAAA');
		for (const player of [a, a, b, c]) {
			player.currentTime = 0;
			await player.play();
		}
		expect(fetched).toEqual(['voxquill://localhost/_app/bell.mp3', 'data:audio/mpeg;base64,AAAA']);
		expect(elements.map((e) => e.src)).toEqual(['blob:1:34', 'blob:1:34', 'blob:2:27']);
		expect(elements.every((e) => e.src.startsWith('blob:'))).toBe(true);
		expect(elements.map((e) => e.plays)).toEqual([[0, 0], [0], [0]]);
	});

	it('a clip that could not be fetched fails the play, and the next play fetches it again', async () => {
		const { make, fetched, elements } = setup(true);
		const player = make('voxquill://localhost/_app/blip.mp3');
		await expect(player.play()).rejects.toThrow('HTTP 500');
		await vi.waitFor(() => expect(fetched.length).toBeGreaterThan(0));
		await player.play();
		expect([fetched.length, elements.length, elements[0].plays]).toEqual([2, 1, [0]]);
	});
});
