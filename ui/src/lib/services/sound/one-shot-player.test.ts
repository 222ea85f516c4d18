import { describe, expect, it, vi } from 'vitest';
import { oneShotPlayer, type MediaElement } from './one-shot-player';
import { PLAYABLE_LIMIT_MS } from './when-playable';

const settled = async () => {
	for (let i = 0; i < 5; i++) await Promise.resolve();
};

function fakeMedia(refuse = false, readyState = 4) {
	const target = new EventTarget();
	const calls: string[] = [];
	const media = {
		currentTime: 3,
		readyState,
		src: 'cue.mp3',
		play: async () => {
			calls.push('play');
			if (refuse) throw new Error('NotAllowedError');
		},
		load: () => void calls.push(`load ${media.src}`),
		removeAttribute: (name: string) => void (name === 'src' && (media.src = '')),
		addEventListener: target.addEventListener.bind(target),
		removeEventListener: target.removeEventListener.bind(target)
	};
	return { media, calls, fire: (type: string) => target.dispatchEvent(new Event(type)) };
}

describe('a one-shot cue player', () => {
	it.each(['ended', 'error'])('lets go of its media once the cue has %s, and only once', async (outcome) => {
		const f = fakeMedia();
		const player = oneShotPlayer('cue.mp3', () => f.media as unknown as MediaElement);
		player.currentTime = 0;
		await player.play();
		expect(f.media.currentTime).toBe(0);
		expect(f.calls).toEqual(['play']);
		f.fire(outcome);
		f.fire('ended');
		f.fire('error');
		await settled();
		expect(f.calls).toEqual(['play', 'load ']);
	});

	it('lets go of it when the play is refused, and still reports the refusal', async () => {
		const f = fakeMedia(true);
		const player = oneShotPlayer('cue.mp3', () => f.media as unknown as MediaElement);
		await expect(player.play()).rejects.toThrow('NotAllowedError');
		await settled();
		expect(f.calls).toEqual(['play', 'load ']);
	});

	// Tearing the player down while its media is still being prepared deadlocks the web process.
	it('lets go of media still being prepared only once it is ready', async () => {
		vi.useFakeTimers();
		const f = fakeMedia(true, 0);
		const player = oneShotPlayer('cue.mp3', () => f.media as unknown as MediaElement);
		const refused = expect(player.play()).rejects.toThrow('NotAllowedError');
		// The play itself waits a bounded time for the media, then is refused.
		await vi.advanceTimersByTimeAsync(PLAYABLE_LIMIT_MS);
		await refused;
		await vi.advanceTimersByTimeAsync(60_000);
		expect(f.calls).toEqual(['play']);
		f.fire('canplay');
		await settled();
		expect(f.calls).toEqual(['play', 'load ']);
		vi.useRealTimers();
	});
});
