import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import type { FileInfo } from '$lib/bridge';
import { MOONSHINE_MODELS, WHISPER_MODELS, type ModelEntry } from '$lib/transcription/model-catalogue';
import { browseForModel } from './browse-for-model';
import { ModelCard } from './model-card.svelte';

const TINY = WHISPER_MODELS[0];
const MOON = MOONSHINE_MODELS[0];
const TINY_PATH = '/data/models/whisper/ggml-tiny.en.bin';
const MOON_DIR = '/data/models/moonshine/moonshine-tiny-en';

/**
 * A data folder in memory (path → size, or "dir") behind the fs, path and download commands.
 * A download reports the given percentages and then writes the file at full size, unless
 * `failOn` names it.
 */
function setup(
	entry: ModelEntry,
	opts: { disk?: Record<string, number | 'dir'>; modelPath?: string; percents?: number[]; failOn?: string } = {}
) {
	const disk = new Map(Object.entries(opts.disk ?? {}));
	const toasts: string[] = [];
	const logs: string[] = [];
	const progress: number[] = [];
	const sizes = new Map<string, number>([
		[TINY.file.url, TINY.sizeBytes],
		...MOON.files.map((f) => [f.url, f.sizeBytes] as [string, number])
	]);
	let suffix = 0;
	const bridge = new FakeBridge()
		.answer('plugin:path|resolve_directory', '/data')
		.answer('plugin:fs|mkdir', ({ path }) => (disk.set(path, 'dir'), null))
		.answer('plugin:fs|exists', ({ path }) => disk.has(path))
		.answer('plugin:fs|stat', ({ path }) => {
			const v = disk.get(path);
			if (v === undefined) throw `${path}: No such file or directory`;
			return { isDirectory: v === 'dir', isFile: v !== 'dir', size: v === 'dir' ? 4096 : v } as FileInfo;
		})
		.answer('plugin:fs|remove', ({ path }) => {
			for (const key of [...disk.keys()]) if (key === path || key.startsWith(`${path}/`)) disk.delete(key);
			return null;
		})
		.answer('download_model_file', async ({ url, filePath, eventId }) => {
			expect(bridge.listenerCount(eventId)).toBe(1);
			for (const p of opts.percents ?? [50]) {
				bridge.fire(eventId, { progress: p, downloaded_bytes: 0, total_bytes: 0 });
				if (card.state.kind === 'downloading') progress.push(card.state.progress);
			}
			if (filePath.endsWith(opts.failOn ?? '\0')) throw 'HTTP 404 Not Found';
			disk.set(filePath, sizes.get(url)!);
			return null;
		});
	let modelPath = opts.modelPath ?? '';
	const card = new ModelCard(entry, {
		bridge,
		modelPath: { get: () => modelPath, set: (p) => (modelPath = p) },
		toast: {
			success: (t) => toasts.push(t),
			error: (t, o) => toasts.push(`error: ${t}${o?.description ? ` (${o.description})` : ''}`)
		},
		log: (m) => logs.push(m),
		eventSuffix: () => `abc${(suffix++).toString(36).padStart(4, '0')}`
	});
	return { card, bridge, disk, toasts, logs, progress, modelPath: () => modelPath };
}

const complete = (entry: typeof MOON, dir: string, over: Record<string, number> = {}) => ({
	[dir]: 'dir' as const,
	...Object.fromEntries(entry.files.map((f) => [`${dir}/${f.filename}`, over[f.filename] ?? f.sizeBytes]))
});

describe('model card state', () => {
	it.each([
		['nothing on disk', TINY, {}, '', 'not-downloaded'],
		['an interrupted Whisper file', TINY, { [TINY_PATH]: 60_000_000 }, '', 'not-downloaded'],
		['a complete Whisper file', TINY, { [TINY_PATH]: TINY.sizeBytes }, '/elsewhere.bin', 'ready'],
		['the Whisper file the setting names', TINY, { [TINY_PATH]: TINY.sizeBytes }, TINY_PATH, 'active'],
		['a complete Moonshine folder', MOON, complete(MOON, MOON_DIR), '', 'ready'],
		[
			'a Moonshine folder with a short encoder',
			MOON,
			complete(MOON, MOON_DIR, { 'encoder_model.onnx': 1000 }),
			MOON_DIR,
			'not-downloaded'
		],
		['a Moonshine path that is a file', MOON, { [MOON_DIR]: 5 }, MOON_DIR, 'not-downloaded']
	] as const)('%s gives %s', async (_case, entry, disk, modelPath, expected) => {
		const { card } = setup(entry, { disk, modelPath });
		await card.refresh();
		expect(card.state.kind).toBe(expected);
	});

	it('logs why a file is not taken as complete', async () => {
		const { card, logs } = setup(MOON, { disk: complete(MOON, MOON_DIR, { 'tokenizer.json': 900_000 }) });
		await card.refresh();
		expect(logs).toEqual(['moonshine file "tokenizer.json" appears corrupted: 1MB, expected ~2MB']);
	});
});

describe('model card download', () => {
	it('downloads a Whisper file with the event progress, then activates it', async () => {
		const { card, bridge, progress, toasts, modelPath } = setup(TINY, { percents: [12.4, 60, 100] });
		await card.download();
		expect(progress).toEqual([12, 60, 100]);
		expect(bridge.callsOf('download_model_file').map((c) => c.args)).toEqual([
			{ url: TINY.file.url, filePath: TINY_PATH, eventId: 'download-progress-abc0000' }
		]);
		expect(bridge.listenerCount('download-progress-abc0000')).toBe(0);
		expect(card.state).toEqual({ kind: 'active' });
		expect(modelPath()).toBe(TINY_PATH);
		expect(toasts).toEqual(['Model downloaded and activated successfully']);
	});

	it('weights a folder model progress by each file size', async () => {
		const { card, bridge, progress, disk } = setup(MOON, { percents: [50, 100] });
		await card.download();
		const [enc, dec, tok] = MOON.files.map((f) => f.sizeBytes);
		const pct = (bytes: number) => Math.round((bytes / MOON.sizeBytes) * 100);
		expect(progress).toEqual([
			pct(enc / 2),
			pct(enc),
			pct(enc + dec / 2),
			pct(enc + dec),
			pct(enc + dec + tok / 2),
			100
		]);
		// One event name per file, each listened to only while its file arrives.
		const ids = bridge.callsOf('download_model_file').map((c) => c.args?.eventId as string);
		expect(new Set(ids).size).toBe(3);
		expect(ids.every((id) => /^download-progress-[0-9a-z]{7}$/.test(id) && bridge.listenerCount(id) === 0)).toBe(true);
		expect(disk.get(MOON_DIR)).toBe('dir');
		expect(card.state.kind).toBe('active');
	});

	it('reports a failed file, keeps what arrived and stops listening', async () => {
		const { card, bridge, disk, toasts, logs } = setup(MOON, { failOn: 'decoder_model_merged.onnx' });
		await card.download();
		expect(card.state).toEqual({ kind: 'not-downloaded' });
		expect(toasts).toEqual(['error: Failed to download model (HTTP 404 Not Found)']);
		expect(logs).toEqual(['Download failed:']);
		expect(disk.has(`${MOON_DIR}/encoder_model.onnx`)).toBe(true);
		expect(bridge.callsOf('download_model_file')).toHaveLength(2);
		expect(bridge.listenerCount('download-progress-abc0001')).toBe(0);
	});

	it('activates a model already on disk instead of fetching it again', async () => {
		const { card, bridge, toasts, modelPath } = setup(TINY, { disk: { [TINY_PATH]: TINY.sizeBytes } });
		await card.download();
		expect(bridge.callsOf('download_model_file')).toEqual([]);
		expect(modelPath()).toBe(TINY_PATH);
		expect(toasts).toEqual(['Model already downloaded and activated']);
	});

	it('ignores a second download while one runs, and a refresh does not end it', async () => {
		const { card, bridge } = setup(TINY);
		const first = card.download();
		await card.download();
		await card.refresh();
		expect(card.state.kind).toBe('downloading');
		await first;
		expect(bridge.callsOf('download_model_file')).toHaveLength(1);
	});
});

describe('model card activation and deletion', () => {
	it('activates by pointing the setting at the model', async () => {
		const { card, toasts, modelPath } = setup(MOON, { disk: complete(MOON, MOON_DIR), modelPath: '/other' });
		await card.activate();
		expect(modelPath()).toBe(MOON_DIR);
		expect(card.state.kind).toBe('active');
		expect(toasts).toEqual(['Model activated']);
	});

	it.each([
		['the active model clears the setting', MOON_DIR, ''],
		['another model leaves the setting alone', '/other', '/other']
	])('deleting %s', async (_case, before, after) => {
		const { card, bridge, disk, toasts, modelPath } = setup(MOON, {
			disk: complete(MOON, MOON_DIR),
			modelPath: before
		});
		await card.delete();
		expect([...disk.keys()].filter((k) => k.startsWith(MOON_DIR))).toEqual([]);
		expect(bridge.callsOf('plugin:fs|remove')[0].args).toEqual({ path: MOON_DIR, options: { recursive: true } });
		expect(modelPath()).toBe(after);
		expect(card.state.kind).toBe('not-downloaded');
		expect(toasts).toEqual(['Model deleted']);
	});

	it('reports a deletion that fails', async () => {
		const { card, bridge, toasts } = setup(TINY, { disk: { [TINY_PATH]: TINY.sizeBytes }, modelPath: TINY_PATH });
		bridge.fail('plugin:fs|remove', 'Permission denied');
		await card.delete();
		expect(toasts).toEqual(['error: Failed to delete model (Permission denied)']);
	});
});

describe('browsing for a model', () => {
	const run = (bridge: FakeBridge, mode: 'file' | 'directory', extensions?: string[]) => {
		const toasts: string[] = [];
		const toast = { success: (t: string) => toasts.push(t), error: (t: string) => toasts.push(`error: ${t}`) };
		return browseForModel({ bridge, toast }, { title: 'Whisper Model', mode, extensions }).then((path) => ({
			path,
			toasts
		}));
	};

	it.each([
		[
			'file',
			['bin', 'gguf'],
			'/m/a.bin',
			[],
			'/m/a.bin',
			['Model file selected'],
			{ title: 'Select Whisper Model File', filters: [{ name: 'Whisper Model Files', extensions: ['bin', 'gguf'] }] }
		],
		['file', undefined, null, [], null, [], { title: 'Select Whisper Model File' }],
		[
			'directory',
			undefined,
			'/m/dir',
			[{ name: 'x' }],
			'/m/dir',
			['Model directory selected'],
			{ directory: true, title: 'Select Whisper Model Directory' }
		],
		[
			'directory',
			undefined,
			'/m/empty',
			[],
			null,
			['error: Selected directory appears to be empty'],
			{ directory: true, title: 'Select Whisper Model Directory' }
		]
	] as const)('%s mode with %j choosing %j', async (mode, extensions, chosen, entries, path, toasts, options) => {
		const bridge = new FakeBridge().answer('plugin:dialog|open', chosen).answer('plugin:fs|read_dir', entries as never);
		expect(await run(bridge, mode, extensions as string[] | undefined)).toEqual({ path, toasts });
		expect(bridge.callsOf('plugin:dialog|open')[0].args).toEqual({ options });
	});

	it('reports a dialog that fails', async () => {
		const bridge = new FakeBridge().fail('plugin:dialog|open', 'no display');
		expect(await run(bridge, 'file')).toEqual({ path: null, toasts: ['error: Failed to select model'] });
	});
});
