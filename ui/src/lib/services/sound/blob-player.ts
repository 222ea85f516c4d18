import type { Player } from './player';
import { playWhenReady } from './when-playable';

export type BlobPlayerDeps = {
	/** The clip's bytes (the interface's own asset, or a data URL). */
	fetchBytes?: (src: string) => Promise<Blob>;
	createObjectUrl?: (blob: Blob) => string;
	createAudio?: (src: string) => Player;
};

/**
 * Players that play a clip from a blob URL of its bytes. This web view's media player cannot read
 * the application's own URI scheme (every play is refused), while the same bytes from a blob URL
 * play; each clip is fetched once and its blob URL shared by all of its players.
 */
export function blobPlayers({
	fetchBytes = async (src) => {
		const response = await fetch(src);
		if (!response.ok) throw new Error(`Failed to load ${src}: HTTP ${response.status}`);
		return response.blob();
	},
	createObjectUrl = (blob) => URL.createObjectURL(blob),
	createAudio = (src) => playWhenReady(new Audio(src))
}: BlobPlayerDeps = {}): (src: string) => Player {
	const urls = new Map<string, Promise<string>>();
	const urlOf = (src: string) => {
		let url = urls.get(src);
		if (!url) {
			url = fetchBytes(src).then(createObjectUrl);
			// A failed fetch is tried again at the next play rather than remembered.
			url.catch(() => urls.delete(src));
			urls.set(src, url);
		}
		return url;
	};

	return (src) => {
		let audio: Promise<Player> | null = null;
		let position = 0;
		const element = () =>
			(audio ??= urlOf(src).then(createAudio)).catch((error) => {
				audio = null;
				throw error;
			});
		// Ready before the first play; a failure here is met again, and reported, by that play.
		void element().catch(() => {});
		return {
			get currentTime() {
				return position;
			},
			set currentTime(value: number) {
				position = value;
			},
			async play() {
				const player = await element();
				player.currentTime = position;
				await player.play();
			}
		};
	};
}
