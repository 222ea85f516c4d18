import type { FileInfo, NativeBridge } from '$lib/bridge';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { takeBytes } from '$lib/bridge/blob-bytes';
import { Err, Ok, type Result } from '$lib/result/result';
import { MOONSHINE_DIR_PATTERN, WHISPER_MODELS, isModelFileSizeValid, wholeMegabytes } from '../model-catalogue';
import {
	WHISPER_ERRORS,
	nativeErrorToCorvane,
	onnxEngineErrors,
	settingsLink,
	type NativeErrorTable
} from './native-transcription-error';

export type LocalTranscriptionOptions = { modelPath: string; outputLanguage?: string; prompt?: string };

export interface LocalTranscriptionService {
	transcribe(blob: Blob, options: LocalTranscriptionOptions): Promise<Result<string, CorvaneError>>;
}

type Bridge = Pick<NativeBridge, 'invoke'>;

const CONFIGURE = settingsLink('Configure model');
const SELECT = settingsLink('Select model');
const SELECT_DIRECTORY = settingsLink('Select model directory');

// A check that fails is as good as "missing": either way there is nothing we can load.
const exists = (bridge: Bridge, path: string) => bridge.invoke('plugin:fs|exists', { path }).catch(() => false);
const stat = (bridge: Bridge, path: string): Promise<FileInfo | null> =>
	bridge.invoke('plugin:fs|stat', { path }).catch(() => null);

/**
 * The recording's bytes, asked for before the model checks so that reading them (when the page
 * does not already hold them) overlaps the checks' calls instead of following them.
 */
function audioBytes(blob: Blob): Promise<Uint8Array> {
	const bytes = takeBytes(blob);
	// A check that fails leaves them unused; a read that fails is reported by the engine's run.
	bytes.catch(() => {});
	return bytes;
}

/** The whole recording in one call, as raw bytes (the bridge sends them as a request body). */
async function runEngine(
	table: NativeErrorTable,
	call: (audioData: Uint8Array) => Promise<string>,
	audioData: Promise<Uint8Array>
): Promise<Result<string, CorvaneError>> {
	try {
		return Ok(await call(await audioData));
	} catch (error) {
		return Err(nativeErrorToCorvane(table, error));
	}
}

/** Whisper through whisper.cpp: one model file. */
export function createWhisperCppTranscriptionService(bridge: Bridge, serviceName: string): LocalTranscriptionService {
	const errors = WHISPER_ERRORS(serviceName);
	return {
		async transcribe(blob, { modelPath, outputLanguage = 'auto', prompt = '' }) {
			if (!modelPath)
				return CorvaneErr({
					title: '📁 Model File Required',
					description: 'Please select a Whisper model file in settings.',
					action: CONFIGURE
				});
			const audioData = audioBytes(blob);
			if (!(await exists(bridge, modelPath)))
				return CorvaneErr({
					title: '❌ Model File Not Found',
					description: `The model file "${modelPath}" does not exist.`,
					action: SELECT
				});
			// Only files named like a catalogue model have a known size; anything else is the user's own.
			const known = WHISPER_MODELS.find((m) => modelPath.endsWith(m.file.filename));
			if (known) {
				const info = await stat(bridge, modelPath);
				if (info && !isModelFileSizeValid(info.size, known.sizeBytes))
					return CorvaneErr({
						title: '⚠️ Model File Appears Corrupted',
						description: `The model file is ${wholeMegabytes(info.size)}MB but should be ~${wholeMegabytes(known.sizeBytes)}MB. This usually happens when a download was interrupted. Please delete and re-download the model.`,
						action: settingsLink('Re-download model')
					});
			}
			return runEngine(
				errors,
				(audioData) =>
					bridge.invoke('transcribe_audio_whisper', {
						audioData,
						modelPath,
						language: outputLanguage === 'auto' ? null : outputLanguage,
						initialPrompt: prompt === '' ? null : prompt
					}),
				audioData
			);
		}
	};
}

/** Parakeet through ONNX Runtime: a folder of model files. */
export function createParakeetTranscriptionService(bridge: Bridge): LocalTranscriptionService {
	const errors = onnxEngineErrors('Parakeet', true);
	return {
		async transcribe(blob, { modelPath }) {
			if (!modelPath)
				return CorvaneErr({
					title: '📁 Model Directory Required',
					description: 'Please select a Parakeet model directory in settings.',
					action: CONFIGURE
				});
			const audioData = audioBytes(blob);
			// One stat answers both questions: a path that cannot be stat-ed is as missing as one
			// that does not exist.
			const info = await stat(bridge, modelPath);
			if (!info)
				return CorvaneErr({
					title: '❌ Model Directory Not Found',
					description: `The model directory "${modelPath}" does not exist.`,
					action: SELECT
				});
			if (!info.isDirectory)
				return CorvaneErr({
					title: '❌ Invalid Model Path',
					description: 'Parakeet models must be directories containing model files.',
					action: SELECT_DIRECTORY
				});
			return runEngine(
				errors,
				(audioData) => bridge.invoke('transcribe_audio_parakeet', { audioData, modelPath }),
				audioData
			);
		}
	};
}

/** Moonshine through ONNX Runtime: a folder whose name says the variant and language. */
export function createMoonshineTranscriptionService(bridge: Bridge): LocalTranscriptionService {
	const errors = onnxEngineErrors('Moonshine', false);
	return {
		async transcribe(blob, { modelPath }) {
			if (!modelPath)
				return CorvaneErr({
					title: 'Model Directory Required',
					description: 'Please select a Moonshine model directory in settings.',
					action: CONFIGURE
				});
			const audioData = audioBytes(blob);
			const info = await stat(bridge, modelPath);
			if (!info)
				return CorvaneErr({
					title: 'Model Directory Not Found',
					description: `The model directory "${modelPath}" does not exist.`,
					action: SELECT
				});
			if (!info.isDirectory)
				return CorvaneErr({
					title: 'Invalid Model Path',
					description: 'Moonshine models must be directories containing model files.',
					action: SELECT_DIRECTORY
				});
			if (!MOONSHINE_DIR_PATTERN.test(modelPath))
				return CorvaneErr({
					title: 'Invalid Model Directory Name',
					description:
						'Model path must end with moonshine-{variant}-{lang} (e.g., "moonshine-tiny-en", "moonshine-base-en")',
					action: settingsLink('Select valid model')
				});
			return runEngine(
				errors,
				(audioData) => bridge.invoke('transcribe_audio_moonshine', { audioData, modelPath }),
				audioData
			);
		}
	};
}

/** The three engines of this machine, keyed by their service value. */
export function createLocalTranscriptionServices(bridge: Bridge, whisperServiceName: string) {
	return {
		whispercpp: createWhisperCppTranscriptionService(bridge, whisperServiceName),
		parakeet: createParakeetTranscriptionService(bridge),
		moonshine: createMoonshineTranscriptionService(bridge)
	};
}
