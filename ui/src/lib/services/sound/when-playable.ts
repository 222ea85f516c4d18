/** The part of a media element that the wait for its media uses. */
export type LoadingMedia = Pick<HTMLMediaElement, 'readyState' | 'addEventListener' | 'removeEventListener'>;

// HTMLMediaElement.HAVE_FUTURE_DATA: the element has prerolled and can start.
const HAVE_FUTURE_DATA = 3;

/** How long a play waits for the media before it starts anyway. */
export const PLAYABLE_LIMIT_MS = 3000;

/**
 * Resolves once a media element has prepared its media (or failed to: the play that follows then
 * reports it). This web view's media player can deadlock its process when a play starts while the
 * element is still preparing: the page's thread changes the player's state and waits on a media
 * thread that is itself waiting on the page's thread, and every window sharing the process stops
 * answering. A cue is short and local, so waiting for it to be ready costs little.
 */
export function whenPlayable(media: LoadingMedia, limitMs = PLAYABLE_LIMIT_MS): Promise<void> {
	if (media.readyState >= HAVE_FUTURE_DATA) return Promise.resolve();
	return new Promise((resolve) => {
		const done = () => {
			clearTimeout(timer);
			media.removeEventListener('canplay', done);
			media.removeEventListener('error', done);
			resolve();
		};
		const timer = Number.isFinite(limitMs) ? setTimeout(done, limitMs) : undefined;
		media.addEventListener('canplay', done);
		media.addEventListener('error', done);
	});
}

/**
 * A media element whose plays wait until its media is prepared. The position asked for is applied
 * then too, since a seek also changes the player's state.
 */
export function playWhenReady<M extends LoadingMedia & Pick<HTMLMediaElement, 'play' | 'currentTime'>>(media: M) {
	let position = 0;
	return {
		get currentTime() {
			return position;
		},
		set currentTime(value: number) {
			position = value;
		},
		async play(): Promise<void> {
			await whenPlayable(media);
			if (media.currentTime !== position) media.currentTime = position;
			await media.play();
		}
	};
}
