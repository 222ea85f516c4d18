// The functional form of the validation library, as for the workspace settings.
import * as z from 'zod/mini';
import { defineEntry } from '$lib/storage/define-entry';
import { TRIGGER_COMMANDS, type TriggerCommand } from './workspace-settings';

export const API_KEY_NAMES = [
	'apiKeys.openai',
	'apiKeys.anthropic',
	'apiKeys.groq',
	'apiKeys.google',
	'apiKeys.deepgram',
	'apiKeys.elevenlabs',
	'apiKeys.mistral',
	'apiKeys.openrouter',
	'apiKeys.custom'
] as const;
export type ApiKeyName = (typeof API_KEY_NAMES)[number];
export const isApiKeyName = (key: string): key is ApiKeyName => (API_KEY_NAMES as readonly string[]).includes(key);

const text = (d: string) => defineEntry(z.string(), d);
const textOrNull = (d: string | null) => defineEntry(z.nullable(z.string()), d);

export const isMac = (): boolean => typeof navigator !== 'undefined' && /Mac/i.test(navigator.userAgent);

/** Global shortcut defaults follow the platform's modifier names. */
export function globalShortcutDefaults(mac = isMac()): Record<TriggerCommand, string | null> {
	const commandOrControl = mac ? 'Command' : 'Control';
	const commandOrAlt = mac ? 'Command' : 'Alt';
	return {
		toggleManualRecording: `${commandOrControl}+Shift+F8`,
		startManualRecording: null,
		stopManualRecording: null,
		cancelManualRecording: `${commandOrControl}+Shift+'`,
		toggleVadRecording: null,
		startVadRecording: null,
		stopVadRecording: null,
		pushToTalk: `${commandOrAlt}+Shift+D`,
		openTransformationPicker: `${commandOrControl}+Shift+X`,
		runTransformationOnClipboard: `${commandOrControl}+Shift+R`
	};
}

export function deviceConfigDefinitions(mac = isMac()) {
	const shortcuts = globalShortcutDefaults(mac);
	return {
		...(Object.fromEntries(API_KEY_NAMES.map((k) => [k, text('')])) as Record<ApiKeyName, ReturnType<typeof text>>),
		'apiEndpoints.openai': text(''),
		'apiEndpoints.groq': text(''),
		'recording.method': defineEntry(z.enum(['native', 'navigator', 'ffmpeg']), 'native'),
		'recording.native.deviceId': textOrNull(null),
		'recording.navigator.deviceId': textOrNull(null),
		'recording.ffmpeg.deviceId': textOrNull(null),
		'recording.navigator.bitrateKbps': defineEntry(z.enum(['16', '32', '64', '96', '128', '192', '256', '320']), '128'),
		'recording.native.outputFolder': textOrNull(null),
		'recording.native.sampleRate': defineEntry(z.enum(['16000', '44100', '48000']), '16000'),
		'recording.ffmpeg.globalOptions': text(''),
		// ffmpeg captures through AVFoundation on macOS and through PulseAudio here.
		'recording.ffmpeg.inputOptions': text(mac ? '-f avfoundation' : '-f pulse'),
		'recording.ffmpeg.outputOptions': text('-acodec pcm_s16le -ar 16000 -ac 1'),
		'transcription.speaches.baseUrl': text('http://localhost:8000'),
		'transcription.speaches.modelId': text('Systran/faster-distil-whisper-small.en'),
		'transcription.whispercpp.modelPath': text(''),
		'transcription.parakeet.modelPath': text(''),
		'transcription.moonshine.modelPath': text(''),
		'completion.custom.baseUrl': text('http://localhost:11434/v1'),
		...(Object.fromEntries(TRIGGER_COMMANDS.map((c) => [`shortcuts.global.${c}`, textOrNull(shortcuts[c])])) as Record<
			`shortcuts.global.${TriggerCommand}`,
			ReturnType<typeof textOrNull>
		>),
		'appearance.bgOpacity': defineEntry(z.number(), 0)
	};
}

export type DeviceConfigDefinitions = ReturnType<typeof deviceConfigDefinitions>;
export type DeviceConfigKey = keyof DeviceConfigDefinitions;
export type DeviceConfig = { [K in DeviceConfigKey]: DeviceConfigDefinitions[K]['defaultValue'] };
