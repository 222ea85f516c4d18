import { afterEach, describe, expect, it, vi } from 'vitest';
import { playWhenReady, PLAYABLE_LIMIT_MS, whenPlayable } from './when-playable';

function loadingMedia(readyState: number) {
	const target = new EventTarget();
	const calls: string[] = [];
	const media = {
		readyState,
		currentTime: 0,
		play: async () => void calls.push('play'),
		addEventListener: target.addEventListener.bind(target),
		removeEventListener: target.removeEventListener.bind(target)
	};
	return { media, calls, fire: (type: string) => target.dispatchEvent(new Event(type)) };
}

const settled = async () => {
	for (let i = 0; i < 5; i++) await Promise.resolve();
};

afterEach(() => vi.useRealTimers());

describe('a cue plays only once its media is prepared', () => {
	// A play that starts while the media is still being prepared can hang the page's process.
	it.each([
		['prepared already', 4, null, true],
		['prepared by canplay', 0, 'canplay', true],
		['failed to load (the play reports it)', 0, 'error', true],
		['still loading', 0, 'progress', false]
	] as const)('%s', async (_, readyState, event, plays) => {
		const f = loadingMedia(readyState);
		const playing = playWhenReady(f.media).play();
		await settled();
		expect(f.calls).toEqual(readyState >= 3 ? ['play'] : []);
		if (event) f.fire(event);
		await settled();
		expect(f.calls).toEqual(plays ? ['play'] : []);
		if (plays) await playing;
	});

	it('seeks only once the media is prepared, and not at all when already there', async () => {
		const f = loadingMedia(0);
		const seeks: number[] = [];
		const media = Object.defineProperty(f.media, 'currentTime', {
			get: () => seeks.at(-1) ?? 0,
			set: (t) => seeks.push(t)
		});
		const player = playWhenReady(media);
		player.currentTime = 0;
		const first = player.play();
		player.currentTime = 1.5;
		await settled();
		expect(seeks).toEqual([]);
		f.fire('canplay');
		await first;
		expect([seeks, f.calls]).toEqual([[1.5], ['play']]);
	});

	it('starts anyway when the media gives no word within the limit', async () => {
		vi.useFakeTimers();
		const f = loadingMedia(0);
		let done = false;
		void whenPlayable(f.media).then(() => (done = true));
		await vi.advanceTimersByTimeAsync(PLAYABLE_LIMIT_MS - 1);
		expect(done).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		expect(done).toBe(true);
	});
});
