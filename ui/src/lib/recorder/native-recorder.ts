import { Ok, type Result } from '$lib/result/result';
import type { CommandName, CommandResult, InvokeArgs, NativeBridge } from '$lib/bridge';
import { chooseDevice } from './device-choice';
import type { DesktopFiles } from '$lib/bridge/desktop-files';
import { pathToBlob } from './path-to-blob';
import { recorderError, type RecorderError } from './recorder-errors';
import type { CancelStatus, Device, DeviceOutcome, NativeStartParams, RecorderState, SendStatus } from './types';

export type NativeRecorderDeps = {
	bridge: NativeBridge;
	files: DesktopFiles;
	log?: (message: string, error: unknown) => void;
	/**
	 * Runs the session's close after a stop, which nothing waits for (the audio is already read);
	 * by default at once.
	 */
	later?: (work: () => Promise<void>) => Promise<void>;
};

/**
 * The application's own recorder. Its session lives in the native core and outlives a reload of
 * the page, so the state is always asked of the core, never kept here.
 */
export function createNativeRecorder({
	bridge,
	files,
	log = (m, e) => console.error(m, e),
	later = (work) => work()
}: NativeRecorderDeps) {
	const call = async <K extends CommandName>(
		command: K,
		...args: InvokeArgs<K>
	): Promise<Result<CommandResult<K>, RecorderError>> => {
		try {
			return Ok(await bridge.invoke(command, ...args));
		} catch (cause) {
			return recorderError.invokeFailed(command, cause);
		}
	};
	const closeSession = async () => {
		const closed = await call('close_recording_session');
		if (closed.error) log('Failed to close recording session:', closed.error);
	};
	// The close of a stopped session waits as side work, but a new start or cancel must neither
	// open a session before it (the late close would end the new one) nor wait for the side work's
	// gate, which a transcription may hold for a second or more: it runs the close at once instead.
	let pendingClose: () => Promise<void> = () => Promise.resolve();
	const closed = () => pendingClose();

	const enumerateDevices = async (): Promise<Result<Device[], RecorderError>> => {
		const names = await call('enumerate_recording_devices');
		if (names.error) return recorderError.enumerateDevices(names.error);
		return Ok(names.data.map((name) => ({ id: name, label: name })));
	};

	return {
		async getRecorderState(): Promise<Result<RecorderState, RecorderError>> {
			const id = await call('get_current_recording_id');
			if (id.error) return recorderError.getStateFailed(id.error);
			return Ok(id.data === null ? 'IDLE' : 'RECORDING');
		},

		enumerateDevices,

		async startRecording(
			{ recordingId, selectedDeviceId, outputFolder, sampleRate }: NativeStartParams,
			sendStatus: SendStatus
		): Promise<Result<DeviceOutcome, RecorderError>> {
			await closed();
			const devices = await enumerateDevices();
			if (devices.error) return devices;
			const chosen = chooseDevice(devices.data, selectedDeviceId, sendStatus);
			if (chosen.error) return chosen;
			sendStatus({
				title: '🎤 Setting Up',
				description: 'Initializing your recording session and checking microphone access...'
			});
			const init = await call('init_recording_session', {
				deviceIdentifier: chosen.data.deviceId,
				recordingId,
				outputFolder,
				// The core takes the rate as an integer, never as the setting's text.
				sampleRate: sampleRate === '' ? undefined : Number.parseInt(sampleRate, 10)
			});
			if (init.error) return recorderError.initFailed(init.error);
			sendStatus({
				title: '🎙️ Starting Recording',
				description: 'Recording session initialized, now starting to capture audio...'
			});
			const started = await call('start_recording');
			if (started.error) return recorderError.startFailed(started.error);
			return Ok(chosen.data);
		},

		async stopRecording(sendStatus: SendStatus): Promise<Result<Blob, RecorderError>> {
			const stopped = await call('stop_recording');
			if (stopped.error) return recorderError.stopFailed(stopped.error);
			const path = stopped.data?.filePath;
			if (!path) return recorderError.noFilePath();
			sendStatus({ title: '📁 Reading Recording', description: 'Loading your recording from disk...' });
			const blob = await pathToBlob(files, path);
			if (blob.error !== null) return recorderError.readFileFailed(blob.error);
			sendStatus({ title: '🔄 Closing Session', description: 'Cleaning up recording resources...' });
			let closing: Promise<void> | undefined;
			const closeOnce = () =>
				(closing ??= closeSession().catch((error) => log('Failed to close recording session:', error)));
			pendingClose = closeOnce;
			void later(closeOnce).catch((error) => log('Failed to close recording session:', error));
			return Ok(blob.data);
		},

		async cancelRecording(sendStatus: SendStatus): Promise<Result<CancelStatus, RecorderError>> {
			await closed();
			const id = await call('get_current_recording_id');
			if (id.error) return recorderError.getStateFailed(id.error);
			if (id.data === null) return Ok({ status: 'no-recording' });
			sendStatus({
				title: '🛑 Cancelling',
				description: 'Safely stopping your recording and cleaning up resources...'
			});
			const stopped = await call('stop_recording');
			const path = stopped.error ? null : stopped.data?.filePath;
			if (path) {
				try {
					await files.remove(path);
				} catch {
					sendStatus({
						title: '❌ Error Deleting Recording File',
						description: "We couldn't delete the recording file. Continuing with the cancellation process..."
					});
				}
			}
			sendStatus({ title: '🔄 Closing Session', description: 'Cleaning up recording resources...' });
			await closeSession();
			return Ok({ status: 'cancelled' });
		}
	};
}

export type NativeRecorder = ReturnType<typeof createNativeRecorder>;
