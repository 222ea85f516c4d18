// The small functional form of the validation library: these definitions load with the first
// frame, which the chained form's size would hold back.
import * as z from 'zod/mini';
import { defineEntry } from '$lib/storage/define-entry';

export const TRIGGER_COMMANDS = [
	'toggleManualRecording',
	'startManualRecording',
	'stopManualRecording',
	'cancelManualRecording',
	'toggleVadRecording',
	'startVadRecording',
	'stopVadRecording',
	'pushToTalk',
	'openTransformationPicker',
	'runTransformationOnClipboard'
] as const;
export type TriggerCommand = (typeof TRIGGER_COMMANDS)[number];

export const TRANSCRIPTION_SERVICES = [
	'OpenAI',
	'Groq',
	'ElevenLabs',
	'Deepgram',
	'Mistral',
	'whispercpp',
	'parakeet',
	'moonshine',
	'speaches'
] as const;

export const ALWAYS_ON_TOP_MODES = ['Always', 'When Recording and Transcribing', 'When Recording', 'Never'] as const;

export const DEFAULT_COMPRESSION_OPTIONS =
	'-af silenceremove=start_periods=1:start_duration=0.1:start_threshold=-50dB:detection=peak,aformat=sample_fmts=s16:sample_rates=16000:channel_layouts=mono -c:a libopus -b:a 32k -ar 16000 -ac 1 -compression_level 10';

const bool = (d: boolean) => defineEntry(z.boolean(), d);
const text = (d: string) => defineEntry(z.string(), d);
const textOrNull = (d: string | null) => defineEntry(z.nullable(z.string()), d);

export const localShortcutDefaults: Record<TriggerCommand, string | null> = {
	toggleManualRecording: null,
	startManualRecording: null,
	stopManualRecording: null,
	cancelManualRecording: 'c',
	toggleVadRecording: 'v',
	startVadRecording: null,
	stopVadRecording: null,
	pushToTalk: 'p',
	openTransformationPicker: 't',
	runTransformationOnClipboard: 'r'
};

export const workspaceSettingDefinitions = {
	'sound.theme': defineEntry(z.enum(['classic', 'modern', 'scifi']), 'classic'),
	'sound.manualStart': bool(true),
	'sound.manualStop': bool(true),
	'sound.manualCancel': bool(true),
	'sound.vadStart': bool(true),
	'sound.vadCapture': bool(true),
	'sound.vadStop': bool(true),
	'sound.transcriptionComplete': bool(true),
	'sound.transformationComplete': bool(true),
	'output.transcription.clipboard': bool(true),
	'output.transcription.cursor': bool(true),
	'output.transcription.enter': bool(false),
	'output.transformation.clipboard': bool(true),
	'output.transformation.cursor': bool(false),
	'output.transformation.enter': bool(false),
	'ui.alwaysOnTop': defineEntry(z.enum(ALWAYS_ON_TOP_MODES), 'Never'),
	'retention.strategy': defineEntry(z.enum(['keep-forever', 'limit-count']), 'keep-forever'),
	'retention.maxCount': defineEntry(z.int().check(z.minimum(1)), 100),
	// "0 Recordings (Never Save)": the count itself cannot be 0, so the choice is its own switch.
	'retention.neverSave': bool(false),
	'recording.mode': defineEntry(z.enum(['manual', 'vad', 'upload']), 'manual'),
	'transcription.service': defineEntry(z.enum(TRANSCRIPTION_SERVICES), 'whispercpp'),
	'transcription.openai.model': text('whisper-1'),
	'transcription.groq.model': text('whisper-large-v3-turbo'),
	'transcription.elevenlabs.model': text('scribe_v2'),
	'transcription.deepgram.model': text('nova-3'),
	'transcription.mistral.model': text('voxtral-mini-latest'),
	'transcription.language': text('auto'),
	'transcription.prompt': text(''),
	'transcription.temperature': defineEntry(z.number().check(z.minimum(0), z.maximum(1)), 0),
	'transcription.compressionEnabled': bool(false),
	'transcription.compressionOptions': text(DEFAULT_COMPRESSION_OPTIONS),
	'transformation.selectedId': textOrNull(null),
	'transformation.openrouterModel': text('mistralai/mixtral-8x7b'),
	'analytics.enabled': bool(false),
	...(Object.fromEntries(
		TRIGGER_COMMANDS.map((c) => [`shortcut.${c}`, textOrNull(localShortcutDefaults[c])])
	) as Record<`shortcut.${TriggerCommand}`, ReturnType<typeof textOrNull>>)
};

export type WorkspaceSettingDefinitions = typeof workspaceSettingDefinitions;
export type WorkspaceSettingKey = keyof WorkspaceSettingDefinitions;
export type WorkspaceSettings = {
	[K in WorkspaceSettingKey]: WorkspaceSettingDefinitions[K]['defaultValue'];
};
