import { encodeWAV } from '@ricky0123/vad-web/dist/utils';
import workletUrl from './pcm-capture.worklet.js?url';

/** One running capture of a microphone stream, whichever way the web view can record. */
export interface AudioCapture {
	readonly mimeType: string;
	/** Ends the capture and answers the recording. */
	stop(): Promise<Blob>;
	/** Ends the capture and drops what was recorded. */
	cancel(): void;
}

export const MEDIA_RECORDER_TYPES = [
	'audio/webm;codecs=opus',
	'audio/webm',
	'audio/ogg;codecs=opus',
	'audio/mp4',
	'audio/mp4;codecs=mp4a.40.2'
] as const;

type MediaRecorderClass = {
	new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
	isTypeSupported(type: string): boolean;
};

/** Records with the web view's media recorder, in one-second chunks. */
export function startMediaRecorderCapture(
	Recorder: MediaRecorderClass,
	stream: MediaStream,
	bitrateKbps: string
): AudioCapture {
	const mimeType = MEDIA_RECORDER_TYPES.find((t) => Recorder.isTypeSupported(t)) ?? 'audio/webm';
	const recorder = new Recorder(stream, { mimeType, audioBitsPerSecond: Number(bitrateKbps) * 1000 });
	const chunks: Blob[] = [];
	recorder.ondataavailable = (event) => {
		if (event.data.size > 0) chunks.push(event.data);
	};
	recorder.start(1000);
	return {
		mimeType: recorder.mimeType || mimeType,
		stop: () =>
			new Promise<Blob>((resolve, reject) => {
				recorder.onstop = () => resolve(new Blob(chunks, { type: recorder.mimeType || mimeType }));
				recorder.onerror = (event) => reject((event as { error?: unknown }).error ?? event);
				recorder.stop();
			}),
		cancel: () => {
			if (recorder.state !== 'inactive') recorder.stop();
		}
	};
}

/** Joins captured blocks into one run of samples. */
export function joinSamples(blocks: Float32Array[]): Float32Array {
	const out = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
	let at = 0;
	for (const block of blocks) {
		out.set(block, at);
		at += block.length;
	}
	return out;
}

/** 32-bit float mono WAV, the layout the voice detector's encoder writes. */
export function samplesToWavBlob(samples: Float32Array, sampleRate: number): Blob {
	return new Blob([encodeWAV(samples, 3, sampleRate, 1, 32)], { type: 'audio/wav' });
}

/** The rate of the worklet path's files: what the speech engines take, and a size the cloud services accept. */
export const PCM_RATE = 16000;

/**
 * 16-bit PCM mono WAV: 32 kB a second at 16 kHz, so a take stays under the cloud services' 25 MB
 * for about 13 minutes, and the local engines read it without FFmpeg.
 */
export function samplesToPcm16WavBlob(samples: Float32Array, sampleRate: number): Blob {
	return new Blob([encodeWAV(samples, 1, sampleRate, 1, 16)], { type: 'audio/wav' });
}

/** The samples at another rate, through the web view's own resampler. */
export async function resampleSamples(samples: Float32Array, from: number, to: number): Promise<Float32Array> {
	if (from === to || samples.length === 0) return samples;
	const offline = new OfflineAudioContext(1, Math.max(1, Math.round((samples.length * to) / from)), to);
	const buffer = offline.createBuffer(1, samples.length, from);
	buffer.getChannelData(0).set(samples);
	const source = offline.createBufferSource();
	source.buffer = buffer;
	source.connect(offline.destination);
	source.start();
	return (await offline.startRendering()).getChannelData(0);
}

/** Whether this web view records compressed audio (its media recorder) rather than 16-bit WAV. */
export function recordsCompressed(): boolean {
	const Recorder = (globalThis as { MediaRecorder?: MediaRecorderClass }).MediaRecorder;
	return !!Recorder && MEDIA_RECORDER_TYPES.some((t) => Recorder.isTypeSupported(t));
}

/**
 * Records raw samples through an audio worklet and answers them as a 16-bit WAV file at 16 kHz:
 * the way to record in web views that have no media recorder.
 */
export async function startPcmCapture(stream: MediaStream): Promise<AudioCapture> {
	const context = new AudioContext();
	try {
		await context.audioWorklet.addModule(workletUrl);
		const source = context.createMediaStreamSource(stream);
		const node = new AudioWorkletNode(context, 'voxquill-pcm-capture', { numberOfInputs: 1, numberOfOutputs: 0 });
		const blocks: Float32Array[] = [];
		let flushed: (() => void) | null = null;
		node.port.onmessage = (event: MessageEvent<{ samples: Float32Array; last: boolean }>) => {
			blocks.push(event.data.samples);
			if (event.data.last) flushed?.();
		};
		source.connect(node);
		await context.resume();
		const close = () => {
			source.disconnect();
			node.port.onmessage = null;
			void context.close().catch(() => {});
		};
		return {
			mimeType: 'audio/wav',
			async stop() {
				await new Promise<void>((resolve) => {
					flushed = resolve;
					node.port.postMessage('flush');
				});
				close();
				return samplesToPcm16WavBlob(
					await resampleSamples(joinSamples(blocks), context.sampleRate, PCM_RATE),
					PCM_RATE
				);
			},
			cancel: close
		};
	} catch (error) {
		void context.close().catch(() => {});
		throw error;
	}
}

/** The media recorder where the web view has one, else the worklet path. */
export function startCapture(stream: MediaStream, bitrateKbps: string): Promise<AudioCapture> {
	const Recorder = (globalThis as { MediaRecorder?: MediaRecorderClass }).MediaRecorder;
	if (Recorder && recordsCompressed()) return Promise.resolve(startMediaRecorderCapture(Recorder, stream, bitrateKbps));
	return startPcmCapture(stream);
}
