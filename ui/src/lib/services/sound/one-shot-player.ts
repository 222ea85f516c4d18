import { playWhenReady, whenPlayable } from './when-playable';

/** The part of a media element that a one-shot player uses. */
export type MediaElement = Pick<
	HTMLMediaElement,
	'currentTime' | 'play' | 'load' | 'removeAttribute' | 'addEventListener' | 'removeEventListener' | 'readyState'
>;

/**
 * A player for a single play of a cue (the completion sounds get a fresh one each time). Its media
 * pipeline is torn down as soon as the cue has ended or failed: left to the garbage collector,
 * each finished element kept about 2 MB of the web process, one more with every dictation.
 */
export function oneShotPlayer(src: string, make: (src: string) => MediaElement = (s) => new Audio(s)) {
	const media = make(src);
	let released = false;
	// Never while the media is still being prepared: tearing the player down then deadlocks the
	// web process just as a play started then can. A cue that never gets ready is kept instead.
	const release = () => {
		if (released) return;
		released = true;
		void whenPlayable(media, Infinity).then(() => {
			media.removeAttribute('src');
			media.load();
		});
	};
	media.addEventListener('ended', release, { once: true });
	media.addEventListener('error', release, { once: true });
	// Plays, and the position asked for, wait until the media is prepared.
	const ready = playWhenReady(media);
	return {
		get currentTime() {
			return ready.currentTime;
		},
		set currentTime(value: number) {
			ready.currentTime = value;
		},
		async play(): Promise<void> {
			try {
				await ready.play();
			} catch (cause) {
				release();
				throw cause;
			}
		}
	};
}
