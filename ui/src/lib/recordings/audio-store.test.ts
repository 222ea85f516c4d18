import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { MemoryFiles } from '$test/memory-files';
import { Ok } from '$lib/result/result';
import { downloadExtensionForBlobType, extensionForBlobType } from './audio-extension';
import { createPlaybackUrls } from './blob-store';
import { createBlobStoreDesktop } from './desktop-blob-store';
import { downloadRecording, isSaveCancelled } from './download-recording';
import { createFileSystemBlobStore } from './file-blob-store';
import { pathToBlob } from '$lib/recorder/path-to-blob';
import { applyRetention } from './retention';
import { createBlobStoreWeb } from './web-blob-store';

const DIR = '/data/app/recordings';

describe('audio file extensions', () => {
	it.each([
		['audio/wav', 'wav', 'wav'],
		['audio/wave', 'wav', 'wav'],
		['audio/x-wav', 'wav', 'wav'],
		['audio/webm;codecs=opus', 'weba', 'webm'],
		[' Audio/WEBM ', 'weba', 'webm'],
		['audio/ogg', 'oga', 'ogg'],
		['audio/mpeg', 'mpga', 'mpga'],
		['audio/mp3', 'mp3', 'mp3'],
		['audio/mp4', 'm4a', 'm4a'],
		['audio/x-m4a', 'm4a', 'm4a'],
		['video/mp4', 'mp4', 'mp4'],
		['video/webm', 'webm', 'webm'],
		['video/quicktime', 'qt', 'qt'],
		['', 'bin', 'mp3'],
		['application/x-nothing-known', 'bin', 'mp3']
	])('%j saves as .%s, downloads as .%s', (type, saved, downloaded) => {
		expect(extensionForBlobType(type)).toBe(saved);
		expect(downloadExtensionForBlobType(type)).toBe(downloaded);
	});
});

const fileStore = () => {
	const bridge = new FakeBridge();
	const files = new MemoryFiles();
	bridge.answer('delete_files_in_directory', ({ directory, filenames }) => {
		for (const name of filenames) files.files.delete(`${directory}/${name}`);
		return filenames.length;
	});
	let n = 0;
	const urls = { create: vi.fn(() => `blob:${++n}`), revoke: vi.fn() };
	const store = createFileSystemBlobStore({
		bridge,
		files,
		dir: async () => DIR,
		playbackUrls: createPlaybackUrls(urls)
	});
	return { bridge, files, store, urls };
};

describe('audio files in the recordings folder', () => {
	it('saves <id>.<extension>, reads it back typed, and deletes every file of the id', async () => {
		const { files, store } = fileStore();
		expect((await store.save('rec1', new Blob(['abc'], { type: 'audio/webm;codecs=opus' }))).error).toBeNull();
		expect(files.text(`${DIR}/rec1.weba`)).toBe('abc');
		files.put(`${DIR}/rec1.md`, 'md').put(`${DIR}/rec1`, 'bare').put(`${DIR}/rec10.wav`, 'other');
		const blob = await store.getBlob('rec1');
		expect([blob.data?.type, await blob.data?.text()]).toEqual(['audio/webm', 'abc']);
		expect((await store.delete('rec1')).error).toBeNull();
		expect([...files.files.keys()]).toEqual([`${DIR}/rec10.wav`]);
	});

	it("the recorder's own file under the same id is not written again; any other blob or id is", async () => {
		const { files, store } = fileStore();
		files.put(`${DIR}/rec1.wav`, 'recorded').put('/elsewhere/take.wav', 'imported');
		const write = vi.spyOn(files, 'writeFile');
		const recorded = (await pathToBlob(files, `${DIR}/rec1.wav`)).data!;
		const imported = (await pathToBlob(files, '/elsewhere/take.wav')).data!;
		const saves = await Promise.all([
			store.save('rec1', recorded),
			store.save('rec2', recorded),
			store.save('rec3', imported),
			store.save('rec4', new Blob(['fresh'], { type: 'audio/wav' }))
		]);
		expect(saves.map((r) => r.error)).toEqual([null, null, null, null]);
		expect(write.mock.calls.map(([path]) => path).sort()).toEqual([
			`${DIR}/rec2.wav`,
			`${DIR}/rec3.wav`,
			`${DIR}/rec4.wav`
		]);
		expect(['rec1', 'rec2', 'rec3'].map((id) => files.text(`${DIR}/${id}.wav`))).toEqual([
			'recorded',
			'recorded',
			'imported'
		]);
	});

	it('an id with only its markdown file has no audio; with two audio files the first listed wins', async () => {
		const { files, store } = fileStore();
		files.put(`${DIR}/a.md`, 'x');
		expect((await store.getBlob('a')).error?.message).toBe(
			'Failed to read from blob store: Audio file not found for key a'
		);
		files.put(`${DIR}/a.wav`, 'wav').put(`${DIR}/a.weba`, 'weba');
		expect(await (await store.getBlob('a')).data?.text()).toBe('wav');
	});

	it('ids that are not plain names never reach a path', async () => {
		const { files, store, bridge } = fileStore();
		const saved = await store.save('../outside', new Blob(['x'], { type: 'audio/wav' }));
		expect(saved.error?.name).toBe('WriteFailed');
		expect([...files.files.keys()]).toEqual([]);
		files.put(`${DIR}/a.wav`, 'x');
		await store.delete(['../a', 'a/..']);
		expect(bridge.callsOf('delete_files_in_directory')).toHaveLength(0);
		expect(files.files.has(`${DIR}/a.wav`)).toBe(true);
	});

	it('playback URLs are blob URLs made once per id and revoked on release', async () => {
		const { files, store, urls } = fileStore();
		files.put(`${DIR}/a.wav`, 'x');
		const [one, two] = await Promise.all([store.ensurePlaybackUrl('a'), store.ensurePlaybackUrl('a')]);
		expect([one.data, two.data]).toEqual(['blob:1', 'blob:1']);
		// The racing second load made a URL of its own, released at once.
		expect(urls.revoke.mock.calls).toEqual([['blob:2']]);
		store.revokeUrl('a');
		expect(urls.revoke).toHaveBeenLastCalledWith('blob:1');
		expect((await store.ensurePlaybackUrl('a')).data).toBe('blob:3');
	});

	it('clear removes every file of an existing folder and does nothing without one', async () => {
		const { files, store, bridge } = fileStore();
		expect((await store.clear()).error).toBeNull();
		expect(bridge.callsOf('delete_files_in_directory')).toHaveLength(0);
		files.put(`${DIR}/a.wav`, 'x').put(`${DIR}/a.md`, 'y');
		await store.clear();
		expect(files.files.size).toBe(0);
	});
});

describe('the legacy database and the desktop combination', () => {
	it('reads old audio from the database when no file exists; deletes from both', async () => {
		const legacy = createBlobStoreWeb();
		expect((await legacy.save('old', new Blob(['legacy'], { type: 'audio/webm' }))).error).toBeNull();
		const { files, store: fileStoreOnly } = fileStore();
		const desktop = createBlobStoreDesktop(fileStoreOnly, legacy);
		const blob = await desktop.getBlob('old');
		expect([blob.data?.type, await blob.data?.text()]).toEqual(['audio/webm', 'legacy']);
		files.put(`${DIR}/old.wav`, 'file');
		expect(await (await desktop.getBlob('old')).data?.text()).toBe('file');
		expect((await desktop.delete('old')).error).toBeNull();
		expect((await legacy.getBlob('old')).error?.message).toBe('Failed to read from blob store: Blob old not found');
		const missing = await desktop.getBlob('old');
		expect(missing.error?.message).toBe(
			'Failed to read from blob store: Failed to read from blob store: Audio file not found for key old'
		);
	});
});

describe('retention', () => {
	it.each([
		['keep-forever', 1, ['c', 'b', 'a'], []],
		['limit-count', 3, ['c', 'b', 'a'], []],
		['limit-count', 2, ['c', 'b', 'a'], ['a']],
		['limit-count', 1, ['c', 'b', 'a'], ['b', 'a']]
	])('%s with %d keeps the newest of %j', async (strategy, maxCount, ids, doomed) => {
		const order: string[] = [];
		const blobs = { delete: vi.fn(async (d: string | string[]) => (order.push(`audio ${d}`), Ok(undefined))) };
		const bulkDelete = vi.fn(async (d: string[]) => void order.push(`rows ${d}`));
		applyRetention({ strategy: () => strategy, maxCount: () => maxCount, sortedIds: () => ids, blobs, bulkDelete });
		expect(order).toEqual(doomed.length ? [`audio ${doomed}`, `rows ${doomed}`] : []);
	});
});

describe('download', () => {
	const setup = (answer: string | null | Error, folders: Record<number, string> = { 21: '/home/u' }) => {
		const bridge = new FakeBridge();
		if (answer instanceof Error) bridge.fail('plugin:dialog|save', answer.message);
		else bridge.answer('plugin:dialog|save', answer);
		bridge.answer('plugin:path|resolve_directory', ({ directory }) => {
			if (!(directory in folders)) throw 'this system has no such folder';
			return folders[directory];
		});
		const files = new MemoryFiles();
		for (const folder of Object.values(folders)) files.put(`${folder}/.keep`, '');
		const blobs = { getBlob: async () => Ok(new Blob(['abc'], { type: 'audio/webm' })) };
		return { bridge, files, deps: { bridge, files, blobs } };
	};

	it("asks where to save, starting in the user's folder with the file named, and writes the bytes there", async () => {
		const { bridge, files, deps } = setup('/home/u/take.webm');
		expect((await downloadRecording(deps, { id: 'abc' })).error).toBeNull();
		expect(bridge.callsOf('plugin:dialog|save')[0].args).toEqual({
			options: {
				filters: [{ name: 'corvane_recording_abc', extensions: ['webm'] }],
				defaultPath: '/home/u/corvane_recording_abc.webm'
			}
		});
		expect(files.text('/home/u/take.webm')).toBe('abc');
	});

	it.each([
		[{ 7: '/home/u/Downloads', 6: '/home/u/Documents', 21: '/home/u' }, '/home/u/Downloads/corvane_recording_a.webm'],
		[{ 6: '/home/u/Documents', 21: '/home/u' }, '/home/u/Documents/corvane_recording_a.webm'],
		[{}, 'corvane_recording_a.webm']
	])('with the folders %o the dialog starts at %s', async (folders, defaultPath) => {
		const { bridge, deps } = setup('/x.webm', folders);
		await downloadRecording(deps, { id: 'a' });
		const args = bridge.callsOf('plugin:dialog|save')[0].args as { options?: { defaultPath?: string } };
		expect(args.options?.defaultPath).toBe(defaultPath);
	});

	it.each([
		[null, 'SaveCancelled', 'Please specify a path to save the recording.'],
		[new Error('no display'), 'SaveDialogFailed', 'Failed to open save dialog: no display']
	])('dialog answer %j', async (answer, name, message) => {
		const { deps } = setup(answer);
		const { error } = await downloadRecording(deps, { id: 'a' });
		expect(error).toMatchObject({ name, message });
		expect(isSaveCancelled(error)).toBe(name === 'SaveCancelled');
	});

	it('a file that cannot be written is WriteFailed', async () => {
		const { deps, files } = setup('/home/u/take.webm');
		files.failing.add('writeFile');
		expect((await downloadRecording(deps, { id: 'a' })).error).toMatchObject({
			name: 'WriteFailed',
			message: 'Failed to write file: writeFile failed'
		});
	});

	it('audio that cannot be read fails before any dialog', async () => {
		const { bridge, deps } = setup('/x');
		const r = await downloadRecording(
			{
				...deps,
				blobs: { getBlob: async () => ({ data: null, error: { name: 'ReadFailed', message: 'gone', cause: null } }) }
			},
			{ id: 'a' }
		);
		expect(r.error).toMatchObject({
			title: '⚠️ Failed to fetch audio',
			description: 'Unable to load audio for recording: gone'
		});
		expect(bridge.callsOf('plugin:dialog|save')).toHaveLength(0);
	});
});
