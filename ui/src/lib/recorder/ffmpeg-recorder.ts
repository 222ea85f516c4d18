import { Ok, type Result } from '$lib/result/result';
import { extractErrorMessage } from '$lib/result/errors';
import type { CommandOutput, NativeBridge } from '$lib/bridge';
import { chooseDevice } from './device-choice';
import { joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';
import {
	buildRecordCommand,
	extensionForOutputOptions,
	listDevicesCommand,
	parseDeviceListing,
	type FfmpegPlatform
} from './ffmpeg-command';
import { pathToBlob } from './path-to-blob';
import { recorderError, type RecorderError } from './recorder-errors';
import type { CancelStatus, Device, DeviceOutcome, FfmpegStartParams, RecorderState, SendStatus } from './types';

export const FFMPEG_SESSION_KEY = 'corvane-ffmpeg-recording-session';

type SessionRecord = { pid: number; outputPath: string };

export type FfmpegRecorderDeps = {
	bridge: NativeBridge;
	files: DesktopFiles;
	platform: FfmpegPlatform;
	storage?: Storage;
	sleep?: (ms: number) => Promise<void>;
	now?: () => number;
	/** Runs `fn` after `ms` without waiting for it. */
	later?: (fn: () => void, ms: number) => void;
	log?: (message: string, error?: unknown) => void;
};

const SIGINT_GRACE_MS = 1000;
const SETTLE_POLL_MS = 100;
const SETTLE_LIMIT_MS = 3000;

/** Records through the outside program ffmpeg, started and stopped by the core's shell commands. */
export function createFfmpegRecorder(deps: FfmpegRecorderDeps) {
	const { bridge, files, platform } = deps;
	const storage = deps.storage ?? globalThis.localStorage;
	const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
	const now = deps.now ?? (() => Date.now());
	const later = deps.later ?? ((fn: () => void, ms: number) => void setTimeout(fn, ms));
	const log = deps.log ?? ((m: string, e?: unknown) => (e === undefined ? console.log(m) : console.error(m, e)));

	const readRecord = (): SessionRecord | null => {
		try {
			const value: unknown = JSON.parse(storage.getItem(FFMPEG_SESSION_KEY) ?? 'null');
			if (typeof value !== 'object' || value === null) return null;
			const { pid, outputPath } = value as Record<string, unknown>;
			return typeof pid === 'number' && typeof outputPath === 'string' ? { pid, outputPath } : null;
		} catch {
			return null;
		}
	};
	const writeRecord = (record: SessionRecord | null) => storage.setItem(FFMPEG_SESSION_KEY, JSON.stringify(record));
	// The output path lets the core end a recorder that an earlier run left behind, once it has
	// checked that the process still is that ffmpeg writing that file.
	const kill = (record: SessionRecord) =>
		bridge.invoke('kill_child_process', { pid: record.pid, outputPath: record.outputPath });

	const killRecordedProcess = async () => {
		const record = readRecord();
		if (!record) return;
		try {
			await kill(record);
			log(`Killed FFmpeg process (PID: ${record.pid})`);
		} catch (cause) {
			log(`Error terminating FFmpeg process (PID: ${record.pid}): ${extractErrorMessage(cause)}`, cause);
		}
		writeRecord(null);
	};

	const enumerateDevices = async (): Promise<Result<Device[], RecorderError>> => {
		const listing = listDevicesCommand(platform);
		let result: CommandOutput;
		try {
			result = await bridge.invoke('execute_command', { command: listing.command });
		} catch (cause) {
			return recorderError.enumerateDevices(recorderError.invokeFailed('execute_command', cause).error);
		}
		const devices = parseDeviceListing(platform, result[listing.stream] ?? '');
		if (devices.length === 0) return recorderError.noDevice('No recording devices found');
		return Ok(devices);
	};

	/** Waits until the file has stopped growing (two equal, non-zero sizes in a row) or time is up. */
	const waitForSettledFile = async (path: string) => {
		const started = now();
		let stableLooks = 0;
		let lastSize = -1;
		while (now() - started < SETTLE_LIMIT_MS) {
			try {
				const size = (await files.exists(path)) ? await files.size(path) : 0;
				if (size > 0 && size === lastSize) stableLooks++;
				else {
					stableLooks = 0;
					lastSize = size;
				}
				if (stableLooks >= 2) return;
			} catch {
				// A failed look is no reason to stop waiting.
			}
			await sleep(SETTLE_POLL_MS);
		}
	};

	return {
		getRecorderState(): Promise<Result<RecorderState, RecorderError>> {
			return Promise.resolve(Ok(readRecord() ? 'RECORDING' : 'IDLE'));
		},

		enumerateDevices,

		async startRecording(
			params: FfmpegStartParams,
			sendStatus: SendStatus
		): Promise<Result<DeviceOutcome, RecorderError>> {
			await killRecordedProcess();
			const devices = await enumerateDevices();
			if (devices.error) return devices;
			const chosen = chooseDevice(devices.data, params.selectedDeviceId, sendStatus);
			if (chosen.error) return chosen;
			const extension = extensionForOutputOptions(params.outputOptions);
			const outputPath = joinPath(params.outputFolder, `${params.recordingId}.${extension}`);
			const command = buildRecordCommand({
				platform,
				globalOptions: params.globalOptions,
				inputOptions: params.inputOptions,
				device: chosen.data.deviceId,
				outputOptions: params.outputOptions,
				outputPath
			});
			sendStatus({ title: '🎤 Setting Up', description: 'Initializing FFmpeg recording session...' });
			let pid: number;
			try {
				pid = await bridge.invoke('spawn_command', { command });
			} catch (cause) {
				return recorderError.startFailed(recorderError.invokeFailed('spawn_command', cause).error);
			}
			writeRecord({ pid, outputPath });
			sendStatus({ title: '🎙️ Recording', description: 'FFmpeg is now recording audio...' });
			return Ok(chosen.data);
		},

		async stopRecording(sendStatus: SendStatus): Promise<Result<Blob, RecorderError>> {
			const record = readRecord();
			if (!record) return recorderError.notRecording('No active recording to stop');
			sendStatus({ title: '⏹️ Stopping', description: 'Stopping FFmpeg recording...' });
			try {
				const sigint = await bridge.invoke('send_sigint', { pid: record.pid });
				// SIGINT lets ffmpeg finish the file; the kill afterwards only ends one that hangs.
				if (sigint.success) later(() => void kill(record).catch(() => {}), SIGINT_GRACE_MS);
				else await kill(record);
			} catch {
				sendStatus({
					title: '❌ Error Stopping Recording',
					description: "We couldn't stop the recording properly. Attempting to recover your audio..."
				});
			}
			writeRecord(null);
			await waitForSettledFile(record.outputPath);
			sendStatus({ title: '📁 Reading Recording', description: 'Loading your recording from disk...' });
			const blob = await pathToBlob(files, record.outputPath);
			if (blob.error !== null) return recorderError.readFileFailed(blob.error);
			if (blob.data.size === 0) return recorderError.emptyRecording();
			return Ok(blob.data);
		},

		async cancelRecording(sendStatus: SendStatus): Promise<Result<CancelStatus, RecorderError>> {
			const record = readRecord();
			if (!record) return Ok({ status: 'no-recording' });
			sendStatus({ title: '🛑 Cancelling', description: 'Stopping FFmpeg recording and cleaning up...' });
			await killRecordedProcess();
			try {
				if (await files.exists(record.outputPath)) await files.remove(record.outputPath);
			} catch {
				sendStatus({
					title: '❌ Error Deleting Recording File',
					description: "We couldn't delete the recording file. Continuing with the cancellation process..."
				});
			}
			return Ok({ status: 'cancelled' });
		},

		/** At load: a session that survived a reload or a crash is ended. */
		async cleanUpOrphanedSession(): Promise<void> {
			if (!readRecord()) return;
			log('Found orphaned FFmpeg session, cleaning up...');
			await killRecordedProcess();
		}
	};
}

export type FfmpegRecorder = ReturnType<typeof createFfmpegRecorder>;
