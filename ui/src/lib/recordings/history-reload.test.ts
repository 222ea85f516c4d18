import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { createDesktopFiles } from '$lib/bridge/desktop-files';
import { HistoryFileCache } from './history-file-cache';
import { loadHistory, type HistoryEntry } from './history';

const DIR = '/data/recordings';
const HOUR = 3_600_000;
const NOW = Date.parse('2026-03-01T12:00:00.000Z');

const markdown = (id: string, transcript: string, minute: number) =>
	`---\nid: ${id}\nrecordedAt: '2026-03-01T10:${String(minute).padStart(2, '0')}:00.000Z'\n---\n${transcript}\n`;

type File = { text: string; mtime: number };

// The recordings folder behind the native file commands, as the fake bridge answers them; every
// file read is counted by name.
function folder(listsTimes = true) {
	const files = new Map<string, File>();
	const bridge = new FakeBridge()
		.answer('plugin:fs|read_dir', () =>
			[...files].map(([name, f]) => ({
				name,
				isDirectory: false,
				isFile: true,
				isSymlink: false,
				...(listsTimes ? { size: new TextEncoder().encode(f.text).length, mtime: f.mtime } : {})
			}))
		)
		.answer('plugin:fs|read_text_file', ({ path }) => {
			const file = files.get(path.slice(DIR.length + 1));
			if (!file) throw `cannot read ${path}: No such file or directory`;
			return file.text;
		});
	let now = NOW;
	const cache = new HistoryFileCache<HistoryEntry>();
	const load = () =>
		loadHistory({ files: createDesktopFiles(bridge), dir: async () => DIR, cache, now: () => now, log: () => {} });
	/** Loads again; answers the ids listed and the files read, by name. */
	const reload = async () => {
		const before = bridge.callsOf('plugin:fs|read_text_file').length;
		const entries = await load();
		const read = bridge
			.callsOf('plugin:fs|read_text_file')
			.slice(before)
			.map((c) => String(c.args?.path).slice(DIR.length + 1));
		return { ids: entries?.map((e) => `${e.id}:${e.transcript}`), read: read.sort() };
	};
	const put = (name: string, text: string, mtime = NOW - HOUR) => files.set(name, { text, mtime });
	return { files, put, reload, tick: (ms: number) => (now += ms), bridge };
}

type Folder = ReturnType<typeof folder>;

describe('a history reload reads only what changed', () => {
	it.each([
		['nothing changed', (_f: Folder) => {}, [], ['b:second', 'a:first']],
		[
			'one file rewritten',
			(f: Folder) => f.put('a.md', markdown('a', 'first, edited', 1), NOW - 60_000),
			['a.md'],
			['b:second', 'a:first, edited']
		],
		[
			'same length, later time',
			(f: Folder) => f.put('a.md', markdown('a', 'FIRST', 1), NOW - 60_000),
			['a.md'],
			['b:second', 'a:FIRST']
		],
		[
			'same time, other length',
			(f: Folder) => f.put('a.md', markdown('a', 'first!', 1)),
			['a.md'],
			['b:second', 'a:first!']
		],
		['one file removed', (f: Folder) => f.files.delete('a.md'), [], ['b:second']],
		[
			'one file added',
			(f: Folder) => f.put('c.md', markdown('c', 'third', 3), NOW - 60_000),
			['c.md'],
			['c:third', 'b:second', 'a:first']
		]
	] as const)('%s', async (_, change, read, ids) => {
		const f = folder();
		f.put('a.md', markdown('a', 'first', 1));
		f.put('b.md', markdown('b', 'second', 2));
		f.put('notes.txt', 'not a recording');
		const first = await f.reload();
		expect(first.read).toEqual(['a.md', 'b.md']);
		change(f);
		f.tick(1000);
		expect(await f.reload()).toEqual({ ids, read });
	});

	it('a removed file that comes back is read again, not taken from what was kept', async () => {
		const f = folder();
		f.put('a.md', markdown('a', 'first', 1));
		await f.reload();
		f.files.delete('a.md');
		await f.reload();
		f.put('a.md', markdown('a', 'first', 1));
		expect(await f.reload()).toEqual({ ids: ['a:first'], read: ['a.md'] });
	});

	it('a file listed within a second of its change is read again, since a rewrite in the same tick keeps its time', async () => {
		const f = folder();
		f.put('a.md', markdown('a', 'one', 1), NOW - 10);
		await f.reload();
		// Rewritten with the same length within the clock tick of the first write.
		f.put('a.md', markdown('a', 'two', 1), NOW - 10);
		expect(await f.reload()).toEqual({ ids: ['a:two'], read: ['a.md'] });
		f.tick(5000);
		expect((await f.reload()).read, 'settled now: read once more, then kept').toEqual(['a.md']);
		expect((await f.reload()).read).toEqual([]);
	});

	it('files that list nothing are kept as such; a file that could not be read is tried again', async () => {
		const f = folder();
		f.put('empty.md', "---\nid: e\nrecordedAt: '2026-03-01T10:00:00.000Z'\n---\n");
		f.put('gone.md', markdown('g', 'x', 1));
		f.bridge.answer('plugin:fs|read_text_file', ({ path }) => {
			if (path.endsWith('gone.md')) throw 'cannot read: Permission denied';
			return f.files.get(path.slice(DIR.length + 1))!.text;
		});
		expect(await f.reload()).toEqual({ ids: [], read: ['empty.md', 'gone.md'] });
		expect(await f.reload()).toEqual({ ids: [], read: ['gone.md'] });
	});

	it('a listing without sizes and times reads every file every time', async () => {
		const f = folder(false);
		f.put('a.md', markdown('a', 'first', 1));
		await f.reload();
		expect(await f.reload()).toEqual({ ids: ['a:first'], read: ['a.md'] });
	});

	it('another folder starts afresh', async () => {
		const f = folder();
		f.put('a.md', markdown('a', 'first', 1));
		const cache = new HistoryFileCache<HistoryEntry>();
		const files = createDesktopFiles(f.bridge);
		await loadHistory({ files, dir: async () => DIR, cache, now: () => NOW, log: () => {} });
		// The same listing, name, size and time, in another folder.
		f.bridge.answer('plugin:fs|read_text_file', () => markdown('z', 'elsewhere', 9));
		const elsewhere = await loadHistory({ files, dir: async () => '/other', cache, now: () => NOW, log: () => {} });
		expect(elsewhere?.map((e) => e.id)).toEqual(['z']);
	});
});
