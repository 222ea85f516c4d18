import { afterEach, describe, expect, it, vi } from 'vitest';
import { createWorkspace } from '$lib/workspace/create-workspace';
import { MemoryStorage } from '$test/memory-storage';
import { Err, Ok } from '$lib/result/result';
import { Settings, SETTINGS_SNAPSHOT_KEY } from './settings.svelte';
import { workspaceSettingDefinitions } from './workspace-settings';
import { DeviceConfigStore, DEVICE_PREFIX } from './device-config.svelte';
import { deviceConfigDefinitions, type ApiKeyName } from './device-config-definitions';
import { migrateOldSettings, MIGRATION_MARKER, OLD_DEVICE_BLOB, OLD_SETTINGS_BLOB } from './settings-migration';
import { createNativeSecretStore, type SecretStore } from './secret-store';
import { FakeBridge } from '$test/fake-bridge';

const cleanups: (() => unknown)[] = [];
afterEach(async () => {
	for (const c of cleanups.splice(0)) await c();
});

function workspace() {
	const ws = createWorkspace({ kv: workspaceSettingDefinitions, persist: false, sync: false });
	cleanups.push(() => ws.destroy());
	return ws;
}

function fakeSecrets(
	initial: Partial<Record<ApiKeyName, string>> = {},
	broken = false,
	reason: 'unavailable' | 'failed' | 'refused' = 'unavailable'
) {
	const data = new Map<string, string>(Object.entries(initial));
	const down = () => Err({ name: 'SecretStoreFailed' as const, message: 'The secret service is not running', reason });
	const store: SecretStore & { data: Map<string, string> } = {
		data,
		get: async (k) => (broken ? down() : Ok(data.get(k) ?? null)),
		set: async (k, v) => (broken ? down() : (data.set(k, v), Ok(undefined))),
		delete: async (k) => (broken ? down() : (data.delete(k), Ok(undefined)))
	};
	return store;
}

function device(storage = new MemoryStorage(), secrets: SecretStore | null = fakeSecrets()) {
	const warn = vi.fn();
	const toast = vi.fn();
	const unavailable = vi.fn();
	const config = new DeviceConfigStore({
		storage,
		secrets,
		mac: true,
		warn,
		onUpdateError: toast,
		onSecretsUnavailable: unavailable
	});
	cleanups.push(() => config.destroy());
	return { config, storage, warn, toast, unavailable };
}

describe('workspace settings', () => {
	it('defaults, valid writes, and invalid writes that the map ignores', () => {
		const ws = workspace();
		const settings = new Settings(ws.kv);
		expect(settings.get('transcription.service')).toBe('whispercpp');
		expect(settings.get('shortcut.cancelManualRecording')).toBe('c');
		expect(settings.get('transcription.compressionOptions')).toMatch(/^-af silenceremove=.*-compression_level 10$/);
		settings.set('retention.maxCount', 25);
		expect(settings.get('retention.maxCount')).toBe(25);
		settings.set('retention.maxCount', 0);
		expect(ws.kv.get('retention.maxCount')).toBe(100);
		expect(settings.get('retention.maxCount')).toBe(25);
		ws.kv.delete('retention.maxCount');
		expect(settings.get('retention.maxCount')).toBe(100);
		settings.set('sound.theme', 'scifi');
		settings.reset();
		expect(settings.get('sound.theme')).toBe('classic');
	});

	it('made before the workspace: defaults, then writes made meanwhile reach it and its values show', () => {
		const settings = new Settings({ definitions: workspaceSettingDefinitions });
		expect(settings.get('sound.theme')).toBe('classic');
		settings.set('retention.maxCount', 25);
		settings.set('retention.maxCount', 0); // refused, as the workspace would refuse it
		expect(settings.get('retention.maxCount')).toBe(25);

		const ws = workspace();
		ws.kv.set('sound.theme', 'scifi'); // stored before this window attached
		settings.attach(ws.kv);
		expect(ws.kv.get('retention.maxCount')).toBe(25);
		expect(settings.get('sound.theme')).toBe('scifi');
		ws.kv.set('transcription.service', 'Groq');
		expect(settings.get('transcription.service')).toBe('Groq');
		expect(() => settings.attach(ws.kv)).toThrow();
	});

	it('a later start shows the values last shown until its workspace has loaded; bad snapshots fall back to defaults', async () => {
		const storage = new MemoryStorage();
		const first = new Settings({ definitions: workspaceSettingDefinitions }, { snapshot: storage });
		const stored = workspace();
		stored.kv.set('sound.theme', 'scifi');
		first.attach(stored.kv);
		first.set('retention.maxCount', 25);

		const next = new Settings({ definitions: workspaceSettingDefinitions }, { snapshot: storage });
		expect([next.get('sound.theme'), next.get('retention.maxCount')]).toEqual(['scifi', 25]);
		// Attached to a replica whose stored state is still on its way: the kept values stay.
		const replica = workspace();
		let loaded!: () => void;
		next.attach(replica.kv, new Promise<void>((resolve) => (loaded = resolve)));
		expect(next.get('sound.theme')).toBe('scifi');
		replica.kv.set('retention.maxCount', 30);
		expect(next.get('retention.maxCount')).toBe(30);
		replica.kv.set('sound.theme', 'classic');
		replica.kv.delete('sound.theme');
		let settled = false;
		void next.whenLoaded.then(() => (settled = true));
		await Promise.resolve();
		expect(settled).toBe(false);
		loaded();
		// What waits for the stored values reads them, never the ones kept from last time.
		await next.whenLoaded;
		expect([next.get('sound.theme'), next.get('retention.maxCount')]).toEqual(['classic', 30]);

		for (const text of ['not json', '[1]', JSON.stringify({ 'retention.maxCount': 0, 'sound.theme': 'nope' })]) {
			storage.setItem(SETTINGS_SNAPSHOT_KEY, text);
			const fresh = new Settings({ definitions: workspaceSettingDefinitions }, { snapshot: storage });
			expect([fresh.get('sound.theme'), fresh.get('retention.maxCount')]).toEqual(['classic', 100]);
		}
	});
	it('reads only what the rules allow: temperature 0..1, a whole count from 1, a text or nothing', () => {
		const ws = workspace();
		for (const [key, value, read] of [
			['transcription.temperature', 1, 1],
			['transcription.temperature', 0.5, 0.5],
			['transcription.temperature', 1.01, 0],
			['transcription.temperature', -0.1, 0],
			['transcription.temperature', '0.3', 0],
			['retention.maxCount', 1, 1],
			['retention.maxCount', 1.5, 100],
			['retention.maxCount', 2 ** 60, 100],
			['transformation.selectedId', 'abc', 'abc'],
			['transformation.selectedId', null, null],
			['transformation.selectedId', 5, null]
		] as const) {
			ws.kv.set(key, value as never);
			expect(ws.kv.get(key)).toBe(read);
		}
	});
});

describe('device configuration', () => {
	it('has 38 keys with platform shortcut defaults', () => {
		const mac = deviceConfigDefinitions(true);
		expect(Object.keys(mac)).toHaveLength(38);
		expect(mac['shortcuts.global.pushToTalk'].defaultValue).toBe('Command+Shift+D');
		expect(mac['shortcuts.global.cancelManualRecording'].defaultValue).toBe("Command+Shift+'");
		const other = deviceConfigDefinitions(false);
		expect(other['shortcuts.global.pushToTalk'].defaultValue).toBe('Alt+Shift+D');
		expect(other['shortcuts.global.toggleManualRecording'].defaultValue).toBe('Control+Shift+F8');
	});

	it.each([
		['not JSON', '16000x'],
		['a number where a text is required', '16000'],
		['a value outside the list', '"22050"']
	])('an entry that is %s reads as the default and warns', (_name, stored) => {
		const storage = new MemoryStorage();
		storage.setItem(DEVICE_PREFIX + 'recording.native.sampleRate', stored);
		const { config, warn } = device(storage);
		expect(config.get('recording.native.sampleRate')).toBe('16000');
		expect(warn).toHaveBeenCalledWith(
			'Invalid device config for "recording.native.sampleRate", using default',
			expect.anything()
		);
	});

	it('writes JSON text; a failed write shows the toast and keeps the value in memory', () => {
		const { config, storage, toast } = device();
		config.set('recording.method', 'ffmpeg');
		expect(storage.getItem(DEVICE_PREFIX + 'recording.method')).toBe('"ffmpeg"');
		storage.failWrites = true;
		config.set('recording.native.sampleRate', '48000');
		expect(toast).toHaveBeenCalledWith('Error updating device config', expect.stringContaining('storage is full'));
		expect(config.get('recording.native.sampleRate')).toBe('48000');
		storage.failWrites = false;
		config.reload();
		expect(config.get('recording.native.sampleRate')).toBe('16000');
	});

	it('follows storage events of other windows', () => {
		const target = new EventTarget();
		vi.stubGlobal('window', target);
		try {
			const storage = new MemoryStorage();
			storage.setItem(DEVICE_PREFIX + 'recording.method', '"ffmpeg"');
			const { config } = device(storage);
			expect(config.get('recording.method')).toBe('ffmpeg');
			storage.removeItem(DEVICE_PREFIX + 'recording.method');
			target.dispatchEvent(
				Object.assign(new Event('storage'), {
					key: DEVICE_PREFIX + 'recording.method',
					newValue: null,
					storageArea: storage
				})
			);
			expect(config.get('recording.method')).toBe('native');
		} finally {
			vi.unstubAllGlobals();
		}
	});
});

describe('API keys', () => {
	it('moves clear-text keys into the credential store once and removes them', async () => {
		const storage = new MemoryStorage();
		storage.setItem(DEVICE_PREFIX + 'apiKeys.openai', JSON.stringify('sk-clear'));
		const secrets = fakeSecrets({ 'apiKeys.groq': 'gsk-stored' });
		const { config } = device(storage, secrets);
		await config.whenSecretsLoaded;
		expect(secrets.data.get('apiKeys.openai')).toBe('sk-clear');
		expect(storage.getItem(DEVICE_PREFIX + 'apiKeys.openai')).toBeNull();
		expect(config.get('apiKeys.openai')).toBe('sk-clear');
		expect(config.get('apiKeys.groq')).toBe('gsk-stored');
		config.set('apiKeys.groq', '');
		await vi.waitFor(() => expect(secrets.data.has('apiKeys.groq')).toBe(false));
		// Nothing about keys is ever written to local storage.
		config.set('apiKeys.mistral', 'm-key');
		await vi.waitFor(() => expect(secrets.data.get('apiKeys.mistral')).toBe('m-key'));
		expect(storage.getItem(DEVICE_PREFIX + 'apiKeys.mistral')).toBeNull();
	});

	it('without a credential store keeps keys in memory, tells the user once, writes no clear text', async () => {
		const storage = new MemoryStorage();
		storage.setItem(DEVICE_PREFIX + 'apiKeys.openai', JSON.stringify('sk-old'));
		const { config, unavailable, warn } = device(storage, fakeSecrets({}, true));
		await config.whenSecretsLoaded;
		config.set('apiKeys.deepgram', 'dg-new');
		await new Promise((r) => setTimeout(r, 10));
		expect(config.get('apiKeys.deepgram')).toBe('dg-new');
		expect(config.get('apiKeys.openai')).toBe('sk-old');
		expect(config.secretsInMemoryOnly).toBe(true);
		expect(unavailable).toHaveBeenCalledTimes(1);
		expect(storage.getItem(DEVICE_PREFIX + 'apiKeys.deepgram')).toBeNull();
		// The old entry stays until it can be moved, so the key is not lost.
		expect(storage.getItem(DEVICE_PREFIX + 'apiKeys.openai')).not.toBeNull();
		expect(JSON.stringify(warn.mock.calls)).not.toMatch(/sk-old|dg-new/);
	});

	it('writes of one key reach the store in order, and a read in flight never puts back an old value', async () => {
		// A store whose calls finish in reverse order, as two writes on the native thread pool can.
		const data = new Map<string, string>([['apiKeys.openai', 'sk-old']]);
		const landed: string[] = [];
		let delay = 30;
		const store: SecretStore = {
			get: async (k) => {
				const value = data.get(k) ?? null;
				await new Promise((r) => setTimeout(r, 20));
				return Ok(value);
			},
			set: async (k, v) => {
				await new Promise((r) => setTimeout(r, (delay = Math.max(0, delay - 15))));
				data.set(k, v);
				landed.push(v);
				return Ok(undefined);
			},
			delete: async (k) => (data.delete(k), Ok(undefined))
		};
		const { config } = device(new MemoryStorage(), store);
		await config.whenSecretsLoaded;
		config.reload(); // as on focus: a read of every key starts
		config.set('apiKeys.openai', 'sk-a');
		config.set('apiKeys.openai', 'sk-ab');
		config.reload(); // and another one while the writes are on their way
		await vi.waitFor(() => expect(landed).toEqual(['sk-a', 'sk-ab']));
		await new Promise((r) => setTimeout(r, 60));
		expect(data.get('apiKeys.openai')).toBe('sk-ab');
		expect(config.get('apiKeys.openai')).toBe('sk-ab');
	});

	it('a window refused the credential store (the overlay) keeps keys in memory without telling', async () => {
		const { config, unavailable } = device(new MemoryStorage(), fakeSecrets({}, true, 'refused'));
		await config.whenSecretsLoaded;
		expect(config.secretsInMemoryOnly).toBe(true);
		expect(unavailable).not.toHaveBeenCalled();
	});

	it('a clear-text entry that is not JSON is left alone and never quoted', async () => {
		const storage = new MemoryStorage();
		storage.setItem(DEVICE_PREFIX + 'apiKeys.anthropic', 'sk-ant-raw');
		const { config, warn } = device(storage);
		await config.whenSecretsLoaded;
		expect(warn).toHaveBeenCalled();
		expect(JSON.stringify(warn.mock.calls)).not.toContain('sk-ant-raw');
	});
});

describe('native secret store', () => {
	it.each([
		[{ name: 'SecretServiceUnavailable', message: 'no bus' }, 'unavailable'],
		[{ name: 'SecretStoreFailed', message: 'locked' }, 'failed'],
		['secrets.set not allowed on window "overlay"', 'refused']
	])('a rejection %j is %s, and the value is never in the message', async (rejection, reason) => {
		const bridge = new FakeBridge().fail('plugin:secrets|set', rejection);
		const r = await createNativeSecretStore(bridge).set('apiKeys.openai', 'sk-secret-value');
		expect(r.error?.reason).toBe(reason);
		expect(r.error?.message).not.toContain('sk-secret-value');
		expect(bridge.calls[0]).toEqual({
			command: 'plugin:secrets|set',
			args: { key: 'apiKeys.openai', value: 'sk-secret-value' }
		});
	});
});

describe('settings migration', () => {
	async function migrate(
		blobs: { settings?: unknown; device?: unknown },
		prepare?: (ctx: any) => void,
		whenReady?: Promise<unknown>
	) {
		const ws = workspace();
		const { config, storage } = device();
		if (blobs.settings !== undefined)
			storage.setItem(
				OLD_SETTINGS_BLOB,
				typeof blobs.settings === 'string' ? blobs.settings : JSON.stringify(blobs.settings)
			);
		if (blobs.device !== undefined)
			storage.setItem(OLD_DEVICE_BLOB, typeof blobs.device === 'string' ? blobs.device : JSON.stringify(blobs.device));
		prepare?.({ ws, config, storage });
		const warn = vi.fn();
		const outcome = await migrateOldSettings({
			storage,
			whenReady: whenReady ?? ws.whenReady,
			kv: ws.kv,
			batch: ws.batch,
			deviceConfig: config,
			warn
		});
		return { ws, config, storage, outcome, warn };
	}

	it('with nothing stored marks not-needed, and never runs twice', async () => {
		const { storage, outcome, ws, config } = await migrate({});
		expect(outcome).toBe('not-needed');
		expect(storage.getItem(MIGRATION_MARKER)).toBe('not-needed');
		storage.setItem(OLD_SETTINGS_BLOB, '{"recording.mode":"vad"}');
		const again = await migrateOldSettings({
			storage,
			whenReady: ws.whenReady,
			kv: ws.kv,
			batch: ws.batch,
			deviceConfig: config
		});
		expect(again).toBe('already-done');
		expect(ws.kv.get('recording.mode')).toBe('manual');
	});

	it('moves the device blob alone, removes it and marks completed', async () => {
		const { storage, outcome, config } = await migrate({
			device: { 'recording.method': 'ffmpeg', 'apiKeys.groq': 'g' }
		});
		expect(outcome).toBe('completed');
		expect(config.get('recording.method')).toBe('ffmpeg');
		await vi.waitFor(() => expect(config.get('apiKeys.groq')).toBe('g'));
		expect(storage.getItem(OLD_DEVICE_BLOB)).toBeNull();
		expect(storage.getItem(MIGRATION_MARKER)).toBe('completed');
	});

	it.each([
		['database.maxRecordingCount', '25', 'retention.maxCount', 25],
		['database.maxRecordingCount', '25 recordings', 'retention.maxCount', 25],
		['database.maxRecordingCount', 'many', 'retention.maxCount', 100],
		['database.maxRecordingCount', 2.5, 'retention.maxCount', 100],
		['database.maxRecordingCount', 40, 'retention.maxCount', 40],
		['transcription.temperature', '0.3', 'transcription.temperature', 0.3],
		['transcription.temperature', '.5x', 'transcription.temperature', 0.5],
		['transcription.temperature', 'warm', 'transcription.temperature', 0],
		['transcription.temperature', true, 'transcription.temperature', 0],
		['shortcuts.local.pushToTalk', 'q', 'shortcut.pushToTalk', 'q'],
		['transcription.selectedTranscriptionService', 'Groq', 'transcription.service', 'Groq'],
		['sound.playOn.vad-capture', false, 'sound.vadCapture', false]
	])('%s = %j becomes %s = %j', async (oldKey, value, newKey, expected) => {
		const { ws } = await migrate({ settings: { [oldKey]: value } });
		expect(ws.kv.get(newKey as never)).toBe(expected);
	});

	it('keeps what the user already set, in the workspace and on the device', async () => {
		const { ws, storage } = await migrate(
			{ settings: { 'recording.mode': 'vad', 'transcription.outputLanguage': 'de', 'recording.method': 'ffmpeg' } },
			({ ws, storage }) => {
				ws.kv.set('recording.mode', 'upload');
				storage.setItem(DEVICE_PREFIX + 'recording.method', '"navigator"');
			}
		);
		expect(ws.kv.get('recording.mode')).toBe('upload');
		expect(ws.kv.get('transcription.language')).toBe('de');
		expect(storage.getItem(DEVICE_PREFIX + 'recording.method')).toBe('"navigator"');
	});

	it('an API key still being moved out of clear text is not overwritten by the older blob', async () => {
		const storage = new MemoryStorage();
		storage.setItem(DEVICE_PREFIX + 'apiKeys.openai', JSON.stringify('sk-newer'));
		storage.setItem(OLD_DEVICE_BLOB, JSON.stringify({ 'apiKeys.openai': 'sk-older', 'apiKeys.groq': 'g-blob' }));
		const secrets = fakeSecrets();
		const slow: SecretStore = {
			get: secrets.get,
			delete: secrets.delete,
			set: async (k, v) => (await new Promise((r) => setTimeout(r, 20)), secrets.set(k, v))
		};
		const { config } = device(storage, slow);
		const ws = workspace();
		const outcome = await migrateOldSettings({
			storage,
			whenReady: ws.whenReady,
			kv: ws.kv,
			batch: ws.batch,
			deviceConfig: config
		});
		expect(outcome).toBe('completed');
		await vi.waitFor(() => expect(secrets.data.get('apiKeys.groq')).toBe('g-blob'));
		await new Promise((r) => setTimeout(r, 50));
		expect(secrets.data.get('apiKeys.openai')).toBe('sk-newer');
		expect(config.get('apiKeys.openai')).toBe('sk-newer');
	});

	it('blobs that are not objects count as absent; a failed load changes nothing', async () => {
		const parsed = await migrate({ settings: '[1,2]', device: '{oops' });
		expect(parsed.outcome).toBe('nothing-parsed');
		expect(parsed.storage.getItem(MIGRATION_MARKER)).toBe('completed');

		const failed = await migrate(
			{ settings: { 'recording.mode': 'vad' } },
			undefined,
			Promise.reject(new Error('no db'))
		);
		expect(failed.outcome).toBe('aborted');
		expect(failed.warn).toHaveBeenCalledWith('[settings-migration] whenReady failed, aborting:', expect.any(Error));
		expect(failed.storage.getItem(MIGRATION_MARKER)).toBeNull();
		expect(failed.storage.getItem(OLD_SETTINGS_BLOB)).not.toBeNull();
		expect(failed.ws.kv.get('recording.mode')).toBe('manual');
	});
});
