import type { ByteSource } from './byte-source';
import { readWavLayout, wavFramesToFloat, type WavLayout } from './wav-layout';

/** Samples of a take from `start` seconds on, one float array per channel. */
export type Pcm = { start: number; sampleRate: number; channels: Float32Array[] };

/** Decoded audio as the web audio API gives it. */
export type DecodedAudio = {
	sampleRate: number;
	numberOfChannels: number;
	length: number;
	getChannelData(channel: number): Float32Array;
};

/** A take that is played a stretch at a time. */
export interface Track {
	/** Length in seconds. */
	readonly duration: number;
	/** The samples from `from` seconds on (a few seconds of them); null at or past the end. */
	read(from: number, signal?: AbortSignal): Promise<Pcm | null>;
}

/** Seconds of audio per stretch after the first: a few round trips a minute, little memory. */
export const STRETCH_SECONDS = 3;

function wavTrack(source: ByteSource, head: Uint8Array, layout: WavLayout): Track {
	const { sampleRate, blockAlign, dataOffset, frames } = layout;
	// The first samples came with the head: playing from the start needs no further read.
	const headFrames = Math.min(frames, Math.max(0, Math.floor((head.byteLength - dataOffset) / blockAlign)));
	const stretch = Math.max(1, Math.round(sampleRate * STRETCH_SECONDS));
	return {
		duration: frames / sampleRate,
		async read(from, signal) {
			const first = Math.max(0, Math.round(from * sampleRate));
			if (first >= frames) return null;
			let bytes: Uint8Array;
			if (first < headFrames) {
				bytes = head.subarray(dataOffset + first * blockAlign, dataOffset + headFrames * blockAlign);
			} else {
				const last = Math.min(frames, first + stretch);
				bytes = await source.read(dataOffset + first * blockAlign, dataOffset + last * blockAlign, signal);
			}
			if (bytes.byteLength < blockAlign) return null;
			return { start: first / sampleRate, sampleRate, channels: wavFramesToFloat(bytes, layout) };
		}
	};
}

function decodedTrack(audio: DecodedAudio): Track {
	const stretch = Math.max(1, Math.round(audio.sampleRate * STRETCH_SECONDS));
	const channels = Array.from({ length: audio.numberOfChannels }, (_, c) => audio.getChannelData(c));
	return {
		duration: audio.length / audio.sampleRate,
		async read(from) {
			const first = Math.max(0, Math.round(from * audio.sampleRate));
			if (first >= audio.length) return null;
			const last = Math.min(audio.length, first + stretch);
			return {
				start: first / audio.sampleRate,
				sampleRate: audio.sampleRate,
				channels: channels.map((c) => c.subarray(first, last))
			};
		}
	};
}

/**
 * The take in `source`. A WAV of plain samples (what the native recorder writes) is read by byte
 * range as it plays, so starting does not wait for the rest of the file; any other format is read
 * whole and decoded by the web view.
 */
export async function openTrack(
	source: ByteSource,
	head: Uint8Array,
	decode: (bytes: ArrayBuffer) => Promise<DecodedAudio>,
	signal?: AbortSignal
): Promise<Track> {
	const layout = readWavLayout(head, source.size);
	if (layout !== null) return wavTrack(source, head, layout);
	const whole = head.byteLength >= source.size ? head : await source.read(0, source.size, signal);
	// decodeAudioData takes the buffer over: give it a copy of its own.
	return decodedTrack(await decode(whole.slice().buffer));
}
