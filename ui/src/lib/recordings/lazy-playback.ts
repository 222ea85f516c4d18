import { Err, isOk, Ok, type Result } from '$lib/result/result';

export type ObjectUrls = { create: (blob: Blob) => string; revoke: (url: string) => void };

const browserUrls: ObjectUrls = {
	create: (blob) => URL.createObjectURL(blob),
	revoke: (url) => URL.revokeObjectURL(url)
};

/**
 * One player's audio: nothing is read until the user asks to play, and the blob URL made then is
 * this player's own, released when the player goes. A table of long takes thus holds no audio
 * until one is played, and none after the page is left.
 */
export class LazyPlayback<E> {
	#url: string | null = null;
	#loading: Promise<Result<string, E> | null> | null = null;
	#released = false;

	constructor(
		private readonly load: () => Promise<Result<Blob, E>>,
		private readonly urls: ObjectUrls = browserUrls
	) {}

	/** The URL to play, reading the audio the first time; null once the player has gone. */
	url(): Promise<Result<string, E> | null> {
		if (this.#released) return Promise.resolve(null);
		if (this.#url !== null) return Promise.resolve(Ok(this.#url));
		this.#loading ??= this.load().then((r): Result<string, E> | null => {
			this.#loading = null;
			if (!isOk(r)) return Err(r.error);
			// Released while the audio was being read: a URL made now would outlive its player.
			if (this.#released) return null;
			this.#url = this.urls.create(r.data);
			return Ok(this.#url);
		});
		return this.#loading;
	}

	release(): void {
		this.#released = true;
		if (this.#url !== null) this.urls.revoke(this.#url);
		this.#url = null;
	}
}
