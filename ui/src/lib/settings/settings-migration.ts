import type { KvStore } from '$lib/workspace/kv-store';
import { TRIGGER_COMMANDS, type WorkspaceSettingDefinitions, type WorkspaceSettingKey } from './workspace-settings';
import { deviceConfigDefinitions, type DeviceConfigKey } from './device-config-definitions';

export const MIGRATION_MARKER = 'corvane:settings-migration';
export const OLD_SETTINGS_BLOB = 'corvane-settings';
export const OLD_DEVICE_BLOB = 'corvane-device-config';

type Conversion = (value: unknown) => unknown;

/** Base-10 integer at the start of a text, as older versions stored counts. */
const toInteger: Conversion = (value) => {
	if (typeof value === 'number') return Number.isInteger(value) ? value : undefined;
	if (typeof value === 'string') {
		const n = Number.parseInt(value, 10);
		return Number.isNaN(n) ? undefined : n;
	}
	return undefined;
};

const toNumber: Conversion = (value) => {
	if (typeof value === 'number') return value;
	if (typeof value === 'string') {
		const n = Number.parseFloat(value);
		return Number.isNaN(n) ? undefined : n;
	}
	return undefined;
};

/** Old key in the settings blob → new workspace key, with its conversion. */
export const WORKSPACE_MIGRATION_MAP: [string, WorkspaceSettingKey, Conversion?][] = [
	['sound.playOn.manual-start', 'sound.manualStart'],
	['sound.playOn.manual-stop', 'sound.manualStop'],
	['sound.playOn.manual-cancel', 'sound.manualCancel'],
	['sound.playOn.vad-start', 'sound.vadStart'],
	['sound.playOn.vad-capture', 'sound.vadCapture'],
	['sound.playOn.vad-stop', 'sound.vadStop'],
	['sound.playOn.transcriptionComplete', 'sound.transcriptionComplete'],
	['sound.playOn.transformationComplete', 'sound.transformationComplete'],
	['transcription.copyToClipboardOnSuccess', 'output.transcription.clipboard'],
	['transcription.writeToCursorOnSuccess', 'output.transcription.cursor'],
	['transcription.simulateEnterAfterOutput', 'output.transcription.enter'],
	['transformation.copyToClipboardOnSuccess', 'output.transformation.clipboard'],
	['transformation.writeToCursorOnSuccess', 'output.transformation.cursor'],
	['transformation.simulateEnterAfterOutput', 'output.transformation.enter'],
	['system.alwaysOnTop', 'ui.alwaysOnTop'],
	['database.recordingRetentionStrategy', 'retention.strategy'],
	['database.maxRecordingCount', 'retention.maxCount', toInteger],
	['recording.mode', 'recording.mode'],
	['transcription.selectedTranscriptionService', 'transcription.service'],
	['transcription.openai.model', 'transcription.openai.model'],
	['transcription.groq.model', 'transcription.groq.model'],
	['transcription.elevenlabs.model', 'transcription.elevenlabs.model'],
	['transcription.deepgram.model', 'transcription.deepgram.model'],
	['transcription.mistral.model', 'transcription.mistral.model'],
	['transcription.outputLanguage', 'transcription.language'],
	['transcription.prompt', 'transcription.prompt'],
	['transcription.temperature', 'transcription.temperature', toNumber],
	['transcription.compressionEnabled', 'transcription.compressionEnabled'],
	['transcription.compressionOptions', 'transcription.compressionOptions'],
	['transformations.selectedTransformationId', 'transformation.selectedId'],
	['completion.openrouter.model', 'transformation.openrouterModel'],
	['analytics.enabled', 'analytics.enabled'],
	...TRIGGER_COMMANDS.map(
		(c) => [`shortcuts.local.${c}`, `shortcut.${c}` as WorkspaceSettingKey] as [string, WorkspaceSettingKey]
	)
];

export const DEVICE_MIGRATION_KEYS = (Object.keys(deviceConfigDefinitions(false)) as DeviceConfigKey[]).filter(
	(k) => k !== 'appearance.bgOpacity'
);

export type MigrationDeps = {
	storage: Storage;
	whenReady: Promise<unknown>;
	kv: KvStore<WorkspaceSettingDefinitions>;
	batch: (fn: () => void) => void;
	deviceConfig: {
		hasStored(key: DeviceConfigKey): Promise<boolean>;
		set(key: DeviceConfigKey, value: never): void;
	};
	warn?: (message: string, error?: unknown) => void;
};

export type MigrationOutcome = 'already-done' | 'not-needed' | 'nothing-parsed' | 'aborted' | 'completed';

function parseObject(text: string | null): Record<string, unknown> | null {
	if (text === null) return null;
	try {
		const value = JSON.parse(text);
		return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : null;
	} catch {
		return null;
	}
}

const isEqual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Moves the settings of older versions into the workspace and the device configuration, once. */
export async function migrateOldSettings(deps: MigrationDeps): Promise<MigrationOutcome> {
	const { storage, kv } = deps;
	const warn = deps.warn ?? ((m: string, e?: unknown) => console.warn(m, e));
	if (storage.getItem(MIGRATION_MARKER) !== null) return 'already-done';

	const settingsText = storage.getItem(OLD_SETTINGS_BLOB);
	const deviceText = storage.getItem(OLD_DEVICE_BLOB);
	if (settingsText === null && deviceText === null) {
		storage.setItem(MIGRATION_MARKER, 'not-needed');
		return 'not-needed';
	}
	const settingsBlob = parseObject(settingsText);
	const deviceBlob = parseObject(deviceText);
	if (!settingsBlob && !deviceBlob) {
		storage.setItem(MIGRATION_MARKER, 'completed');
		return 'nothing-parsed';
	}

	try {
		await deps.whenReady;
	} catch (error) {
		warn('[settings-migration] whenReady failed, aborting:', error);
		return 'aborted';
	}

	if (settingsBlob) {
		deps.batch(() => {
			for (const [oldKey, newKey, convert] of WORKSPACE_MIGRATION_MAP) {
				try {
					const old = settingsBlob[oldKey];
					if (old === undefined || old === null) continue;
					if (!isEqual(kv.get(newKey), kv.definitions[newKey].defaultValue)) continue;
					const value = convert ? convert(old) : old;
					if (value === undefined) continue;
					kv.set(newKey, value as never);
				} catch (error) {
					warn(`[settings-migration] workspace key "${oldKey}":`, error);
				}
			}
		});
	}

	for (const key of DEVICE_MIGRATION_KEYS) {
		try {
			if (await deps.deviceConfig.hasStored(key)) continue;
			const value = deviceBlob?.[key] ?? settingsBlob?.[key];
			if (value === undefined || value === null) continue;
			deps.deviceConfig.set(key, value as never);
		} catch (error) {
			warn(`[settings-migration] device key "${key}":`, error);
		}
	}

	storage.removeItem(OLD_SETTINGS_BLOB);
	storage.removeItem(OLD_DEVICE_BLOB);
	storage.setItem(MIGRATION_MARKER, 'completed');
	return 'completed';
}
