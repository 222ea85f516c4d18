import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { samplesToWavBlob } from './audio-capture';
import { releaseStream, type MediaStreams } from './media-stream';
import type { DeviceOutcome } from './types';

export type VadState = 'IDLE' | 'LISTENING' | 'SPEECH_DETECTED';

/** A running voice-activity detector on one stream. */
export interface Detector {
	start(): Promise<void>;
	destroy(): Promise<void>;
}

export type DetectorCallbacks = {
	onSpeechStart: () => void;
	/** The segment's samples, 16 kHz mono. */
	onSpeechEnd: (audio: Float32Array) => void;
	onVADMisfire: () => void;
	onSpeechRealStart: () => void;
};

export type CreateDetector = (stream: MediaStream, callbacks: DetectorCallbacks) => Promise<Detector>;

export type ListeningCallbacks = {
	onSpeechStart: () => void;
	onSpeechEnd: (blob: Blob) => void;
	onVADMisfire?: () => void;
	onSpeechRealStart?: () => void;
};

export type VadRecorderDeps = {
	streams: MediaStreams;
	createDetector: CreateDetector;
	/** The microphone setting the detector listens with (it has none of its own). */
	deviceId: () => string | null;
	log?: (message: string, detail?: unknown) => void;
};

/**
 * Voice-activated capture: a detector on a web-view microphone stream cuts speech segments and
 * hands each one over as a WAV file.
 */
export function createVadRecorder({ streams, createDetector, deviceId, log = (m, d) => console.info(m, d ?? '') }: VadRecorderDeps) {
	let state = $state<VadState>('IDLE');
	let detector: Detector | null = null;
	let stream: MediaStream | null = null;

	const forgetStream = () => {
		if (stream) releaseStream(stream);
		stream = null;
	};

	return {
		get state(): VadState {
			return state;
		},

		enumerateDevices: () => streams.enumerate(),

		async startActiveListening(callbacks: ListeningCallbacks): Promise<Result<DeviceOutcome, CorvaneError>> {
			if (detector) {
				return CorvaneErr({ title: '⚠️ VAD already active', description: 'Stop the current session before starting a new one.' });
			}
			log('Starting VAD recording');
			const opened = await streams.getRecordingStream(deviceId(), (status) =>
				log('VAD getRecordingStream status update:', status)
			);
			if (opened.error !== null) return CorvaneErr({ title: '❌ Failed to get recording stream', serviceError: opened.error });
			stream = opened.data.stream;

			let created: Detector;
			try {
				created = await createDetector(stream, {
					onSpeechStart: () => {
						state = 'SPEECH_DETECTED';
						callbacks.onSpeechStart();
					},
					onSpeechEnd: (audio) => {
						state = 'LISTENING';
						callbacks.onSpeechEnd(samplesToWavBlob(audio, 16000));
					},
					onVADMisfire: () => {
						state = 'LISTENING';
						callbacks.onVADMisfire?.();
					},
					onSpeechRealStart: () => callbacks.onSpeechRealStart?.()
				});
			} catch (cause) {
				forgetStream();
				return CorvaneErr({
					title: '❌ Failed to initialize VAD',
					description:
						'Voice activity detection could not be started. Your microphone may be in use by another application.',
					action: { type: 'more-details', error: cause }
				});
			}
			try {
				await created.start();
			} catch (cause) {
				await created.destroy().catch(() => {});
				forgetStream();
				return CorvaneErr({
					title: '❌ Failed to start VAD',
					description: `Failed to start Voice Activity Detector. ${extractErrorMessage(cause)}`,
					action: { type: 'more-details', error: cause }
				});
			}
			detector = created;
			state = 'LISTENING';
			return Ok(opened.data.deviceOutcome);
		},

		async stopActiveListening(): Promise<Result<void, CorvaneError>> {
			if (!detector) return Ok(undefined);
			const running = detector;
			detector = null;
			let failure: unknown = null;
			try {
				await running.destroy();
			} catch (cause) {
				failure = cause;
			}
			state = 'IDLE';
			forgetStream();
			if (failure !== null) {
				return CorvaneErr({
					title: '❌ Failed to stop VAD',
					description: `Failed to stop Voice Activity Detector. ${extractErrorMessage(failure)}`,
					action: { type: 'more-details', error: failure }
				});
			}
			return Ok(undefined);
		}
	};
}

export type VadRecorder = ReturnType<typeof createVadRecorder>;
