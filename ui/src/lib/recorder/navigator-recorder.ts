import { Ok, type Result } from '$lib/result/result';
import { releaseStream, type MediaStreams } from './media-stream';
import { recorderError, type RecorderError } from './recorder-errors';
import type { AudioCapture } from './audio-capture';
import type { CancelStatus, Device, DeviceOutcome, NavigatorStartParams, RecorderState, SendStatus } from './types';

type Recording = NavigatorStartParams & { stream: MediaStream; capture: AudioCapture };

export type NavigatorRecorderDeps = {
	streams: MediaStreams;
	startCapture: (stream: MediaStream, bitrateKbps: string) => Promise<AudioCapture>;
	now?: () => number;
	log?: (message: string) => void;
};

/** Records through the web view itself; the recording lives in this page and a reload loses it. */
export function createNavigatorRecorder({
	streams,
	startCapture,
	now = () => performance.now(),
	log = (m) => console.info(m)
}: NavigatorRecorderDeps) {
	let current: Recording | null = null;

	return {
		getRecorderState(): Promise<Result<RecorderState, RecorderError>> {
			return Promise.resolve(Ok(current ? 'RECORDING' : 'IDLE'));
		},

		async enumerateDevices(): Promise<Result<Device[], RecorderError>> {
			const devices = await streams.enumerate();
			return devices.error === null ? devices : recorderError.enumerateDevices(devices.error);
		},

		async startRecording(
			params: NavigatorStartParams,
			sendStatus: SendStatus
		): Promise<Result<DeviceOutcome, RecorderError>> {
			if (current) return recorderError.alreadyRecording();
			const started = now();
			sendStatus({ title: '🎙️ Starting Recording', description: 'Setting up your microphone...' });
			const opened = await streams.getRecordingStream(params.selectedDeviceId, sendStatus);
			if (opened.error !== null) return recorderError.streamAcquisition(opened.error);
			const { stream, deviceOutcome } = opened.data;
			let capture: AudioCapture;
			try {
				capture = await startCapture(stream, params.bitrateKbps);
			} catch (cause) {
				releaseStream(stream);
				return recorderError.initFailed(cause);
			}
			current = { ...params, stream, capture };
			log(
				`[Telemetry] [Recorder] Stream acquisition & MediaRecorder initialization took ${(now() - started).toFixed(2)}ms (Device: ${params.selectedDeviceId || 'Default'})`
			);
			return Ok(deviceOutcome);
		},

		async stopRecording(sendStatus: SendStatus): Promise<Result<Blob, RecorderError>> {
			const recording = current;
			if (!recording) {
				return recorderError.notRecording(
					'Cannot stop recording because no active recording session was found. Make sure you have started recording before attempting to stop it.'
				);
			}
			current = null;
			const started = now();
			sendStatus({ title: '⏸️ Finishing Recording', description: 'Saving your audio...' });
			let blob: Blob;
			try {
				blob = await recording.capture.stop();
			} catch (cause) {
				return recorderError.stopFailed(cause);
			} finally {
				releaseStream(recording.stream);
			}
			log(
				`[Telemetry] [Recorder] stopRecording finalization & blob serialization took ${(now() - started).toFixed(2)}ms (Size: ${blob.size} bytes, Type: ${blob.type})`
			);
			sendStatus({ title: '✅ Recording Saved', description: 'Your recording is ready for transcription!' });
			return Ok(blob);
		},

		async cancelRecording(sendStatus: SendStatus): Promise<Result<CancelStatus, RecorderError>> {
			const recording = current;
			if (!recording) return Ok({ status: 'no-recording' });
			current = null;
			sendStatus({ title: '🛑 Cancelling', description: 'Discarding your recording...' });
			try {
				recording.capture.cancel();
			} finally {
				releaseStream(recording.stream);
			}
			sendStatus({ title: '✨ Cancelled', description: 'Recording discarded successfully!' });
			return Ok({ status: 'cancelled' });
		}
	};
}

export type NavigatorRecorder = ReturnType<typeof createNavigatorRecorder>;
