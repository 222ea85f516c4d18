import type { QueryClient } from '@tanstack/svelte-query';
import { defineQuery } from '$lib/query/define';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { samplesToWavBlob } from './audio-capture';
import { releaseStream, type MediaStreams } from './media-stream';
import type { Device, DeviceOutcome } from './types';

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
	queryClient?: QueryClient;
};

/**
 * Voice-activated capture: a detector on a web-view microphone stream cuts speech segments and
 * hands each one over as a WAV file.
 */
export function createVadRecorder({
	streams,
	createDetector,
	deviceId,
	log = (m, d) => console.info(m, d ?? ''),
	queryClient
}: VadRecorderDeps) {
	let state = $state<VadState>('IDLE');
	let detector: Detector | null = null;
	let stream: MediaStream | null = null;
	// The start in progress (opening the microphone, loading the detector), if any.
	let starting: { stopped: boolean } | null = null;

	const forgetStream = () => {
		if (stream) releaseStream(stream);
		stream = null;
	};

	async function start(
		attempt: { stopped: boolean },
		callbacks: ListeningCallbacks
	): Promise<Result<DeviceOutcome, CorvaneError>> {
		log('Starting VAD recording');
		const opened = await streams.getRecordingStream(deviceId(), (status) =>
			log('VAD getRecordingStream status update:', status)
		);
		if (opened.error !== null)
			return CorvaneErr({ title: '❌ Failed to get recording stream', serviceError: opened.error });
		const own = opened.data.stream;
		// Releases this start's microphone only: after a stop, a newer start may hold another.
		const dropOwn = () => {
			releaseStream(own);
			if (stream === own) stream = null;
		};
		if (attempt.stopped) {
			dropOwn();
			return stoppedWhileStarting();
		}
		stream = own;

		let created: Detector;
		try {
			created = await createDetector(own, {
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
			dropOwn();
			return CorvaneErr({
				title: '❌ Failed to initialize VAD',
				description:
					'Voice activity detection could not be started. Your microphone may be in use by another application.',
				action: { type: 'more-details', error: cause }
			});
		}
		if (attempt.stopped) {
			// The stop already released the microphone; the detector never ran.
			await created.destroy().catch(() => {});
			return stoppedWhileStarting();
		}
		try {
			await created.start();
		} catch (cause) {
			await created.destroy().catch(() => {});
			dropOwn();
			return CorvaneErr({
				title: '❌ Failed to start VAD',
				description: `Failed to start Voice Activity Detector. ${extractErrorMessage(cause)}`,
				action: { type: 'more-details', error: cause }
			});
		}
		if (attempt.stopped) {
			await created.destroy().catch(() => {});
			return stoppedWhileStarting();
		}
		detector = created;
		state = 'LISTENING';
		return Ok(opened.data.deviceOutcome);
	}

	const stoppedWhileStarting = () =>
		CorvaneErr({
			title: '🛑 VAD start cancelled',
			description: 'Voice activated capture was stopped before it started listening.'
		});

	return {
		get state(): VadState {
			return state;
		},

		/** The web view's microphones, the ones the detector can listen with. */
		enumerateDevices: defineQuery({
			queryKey: ['vad', 'devices'],
			client: queryClient,
			resultQueryFn: async (): Promise<Result<Device[], CorvaneError>> => {
				const r = await streams.enumerate();
				return r.error ? CorvaneErr({ title: '❌ Failed to enumerate devices', serviceError: r.error }) : r;
			}
		}),

		async startActiveListening(callbacks: ListeningCallbacks): Promise<Result<DeviceOutcome, CorvaneError>> {
			// A start still loading its detector counts as running: a second one would open a second
			// microphone and detector that no stop could reach.
			if (detector || starting) {
				return CorvaneErr({
					title: '⚠️ VAD already active',
					description: 'Stop the current session before starting a new one.'
				});
			}
			const attempt = { stopped: false };
			starting = attempt;
			try {
				return await start(attempt, callbacks);
			} finally {
				if (starting === attempt) starting = null;
			}
		},

		async stopActiveListening(): Promise<Result<void, CorvaneError>> {
			if (starting) {
				// Ends the start in progress: the microphone closes now, the detector is dropped once loaded.
				starting.stopped = true;
				starting = null;
				state = 'IDLE';
				forgetStream();
				return Ok(undefined);
			}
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
