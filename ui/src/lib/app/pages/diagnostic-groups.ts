import { deviceConfig, settings } from '$lib/app';
import type { WorkspaceSettingKey } from '$lib/settings/workspace-settings';
import type { DeviceConfigKey } from '$lib/settings/device-config-definitions';
import type { DiagnosticCheck, DiagnosticGroup } from '$lib/settings/diagnostics';

const ws = (key: WorkspaceSettingKey) => ({
	get: () => settings.get(key),
	set: (v: unknown) => settings.set(key, v as never)
});
const device = (key: DeviceConfigKey) => ({
	get: () => deviceConfig.get(key),
	set: (v: unknown) => deviceConfig.set(key, v as never)
});
const flip = (v: unknown) => !v;
/** The first of the choices that differs from the value found. */
const other =
	(...choices: unknown[]) =>
	(v: unknown) =>
		choices.find((c) => c !== v);

const check = (
	name: string,
	setting: DiagnosticCheck['setting'],
	testValue: DiagnosticCheck['testValue'],
	wait = false
): DiagnosticCheck => ({
	name,
	setting,
	testValue,
	wait
});

/**
 * The settings the diagnostics exercise, by subject. Every one is put back after its check; a
 * check that waits before reading back leaves its test value in place for that time, so only
 * settings no watcher acts on destructively may wait.
 */
export const DIAGNOSTIC_GROUPS: DiagnosticGroup[] = [
	{
		name: 'API keys',
		checks: [
			check('OpenAI API key', device('apiKeys.openai'), other('sk-diagnostics-test', 'sk-diagnostics-other')),
			check(
				'Custom API base URL',
				device('completion.custom.baseUrl'),
				other('http://127.0.0.1:9/v1', 'http://127.0.0.1:10/v1')
			)
		]
	},
	{
		name: 'Recording options',
		checks: [
			check('Recording method', device('recording.method'), other('ffmpeg', 'native')),
			check('Native sample rate', device('recording.native.sampleRate'), other('48000', '16000')),
			check('Browser bitrate', device('recording.navigator.bitrateKbps'), other('64', '128')),
			check(
				'FFmpeg output options',
				device('recording.ffmpeg.outputOptions'),
				other('-f wav -acodec pcm_s16le -ar 48000 -ac 1', '-f wav -acodec pcm_s16le -ar 16000 -ac 1'),
				true
			)
		]
	},
	{
		name: 'Global shortcuts',
		checks: [
			check(
				'Toggle recording shortcut',
				device('shortcuts.global.toggleManualRecording'),
				other('Control+Shift+F9', 'Control+Shift+F10')
			),
			check('Push-to-talk shortcut', device('shortcuts.global.pushToTalk'), other('Alt+Shift+F9', 'Alt+Shift+F10'))
		]
	},
	{
		name: 'Sounds',
		checks: [
			check('Sound theme', ws('sound.theme'), other('scifi', 'classic')),
			check('Manual start sound', ws('sound.manualStart'), flip, true)
		]
	},
	{
		name: 'Transcription',
		checks: [
			check('Transcription service', ws('transcription.service'), other('speaches', 'whispercpp')),
			check('Output language', ws('transcription.language'), other('fr', 'de')),
			check('Temperature', ws('transcription.temperature'), other(0.5, 0.3), true)
		]
	},
	{
		name: 'Delivery',
		checks: [
			check('Copy to clipboard', ws('output.transcription.clipboard'), flip),
			check('Paste at cursor', ws('output.transcription.cursor'), flip)
		]
	},
	{
		name: 'Retention',
		checks: [
			check('Retention strategy', ws('retention.strategy'), other('limit-count', 'keep-forever')),
			// Never waited, and only ever raised: retention must not see a smaller limit and delete recordings.
			check('Maximum recordings', ws('retention.maxCount'), (v) => Number(v) + 1000)
		]
	}
];
