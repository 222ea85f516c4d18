import type { DecodedAudio, Pcm } from './take-track';

/** Stops a stretch that was handed to the output (nothing if it has already sounded). */
export type Stop = () => void;

/** Where a player's samples sound: one audio context, with its clock. */
export interface AudioOutput {
	/** The output's clock in seconds; it stands still while suspended. */
	readonly currentTime: number;
	/** Sounds `pcm` with its first sample at clock time `at`; what lies before the clock's now is skipped. */
	play(pcm: Pcm, at: number): Stop;
	decode(bytes: ArrayBuffer): Promise<DecodedAudio>;
	resume(): void;
	/** Stops the clock and the audio thread's work until `resume`. */
	suspend(): void;
	close(): void;
}

/** An output over a web audio context of its own; made in the click that plays, as autoplay asks. */
export function createWebAudioOutput(): AudioOutput {
	const ctx = new AudioContext();
	const quietly = (p: Promise<unknown>) => void p.catch(() => {});
	return {
		get currentTime() {
			return ctx.currentTime;
		},
		play(pcm, at) {
			const buffer = ctx.createBuffer(pcm.channels.length, pcm.channels[0].length, pcm.sampleRate);
			pcm.channels.forEach((samples, c) => buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, c));
			const node = ctx.createBufferSource();
			node.buffer = buffer;
			node.connect(ctx.destination);
			const now = ctx.currentTime;
			const late = now - at;
			if (late >= buffer.duration) return () => node.disconnect();
			if (late > 0) node.start(now, late);
			else node.start(at);
			return () => {
				node.stop();
				node.disconnect();
			};
		},
		decode: (bytes) => ctx.decodeAudioData(bytes),
		resume: () => quietly(ctx.resume()),
		suspend: () => quietly(ctx.suspend()),
		close: () => quietly(ctx.close())
	};
}
