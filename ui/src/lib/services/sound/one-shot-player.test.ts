import { describe, expect, it } from 'vitest';
import { oneShotPlayer, type MediaElement } from './one-shot-player';

function fakeMedia(refuse = false) {
	const target = new EventTarget();
	const calls: string[] = [];
	const media = {
		currentTime: 3,
		readyState: 4,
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
		expect(f.calls).toEqual(['play', 'load ']);
	});

	it('lets go of it when the play is refused, and still reports the refusal', async () => {
		const f = fakeMedia(true);
		const player = oneShotPlayer('cue.mp3', () => f.media as unknown as MediaElement);
		await expect(player.play()).rejects.toThrow('NotAllowedError');
		expect(f.calls).toEqual(['play', 'load ']);
	});
});
