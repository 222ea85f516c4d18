import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { SideWork } from '$lib/bridge/side-work';
import { MemoryFiles } from '$test/memory-files';
import { createWorkspace } from '$lib/workspace/create-workspace';
import type { Recording } from '$lib/workspace/schemas';
import { historyEntryFromMarkdown } from './history';
import { markdownFileToRecording, recordingToMarkdownFile } from './markdown-file';
import { createRecordingMaterializer } from './recording-materializer';

const row = (fields: Partial<Recording> = {}): Recording => ({
	id: 'V8kQ2mZx7LpR4tN1wB9cJ',
	title: '',
	recordedAt: '2025-06-01T10:20:30.123Z',
	updatedAt: '2025-06-01T10:20:30.123Z',
	transcript: 'Hello world.',
	transcriptionStatus: 'DONE',
	_v: 2,
	...fields
});
const head = (...lines: string[]) => ['---', 'id: V8kQ2mZx7LpR4tN1wB9cJ', ...lines].join('\n');
const stamps = "recordedAt: '2025-06-01T10:20:30.123Z'\nupdatedAt: '2025-06-01T10:20:30.123Z'";

describe('markdown file of a recording, byte for byte', () => {
	it.each([
		['a finished recording', row(), `${head("title: ''", stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`],
		[
			'an empty transcript',
			row({ transcript: '' }),
			`${head("title: ''", stamps, 'transcriptionStatus: DONE')}\n---\n\n`
		],
		[
			'a transcript with blank lines around it, kept as is',
			row({ transcript: '\n\nTwo\nlines\n\n' }),
			`${head("title: ''", stamps, 'transcriptionStatus: DONE')}\n---\n\n\nTwo\nlines\n\n\n`
		],
		[
			'an id beginning with a hyphen, titles that would read as other things',
			row({ id: '-abc', title: 'yes' }),
			`---\nid: '-abc'\ntitle: 'yes'\n${stamps}\ntranscriptionStatus: DONE\n---\nHello world.\n`
		],
		[
			'a colon and blank, and an inner quote',
			row({ title: "it's: here" }),
			`${head("title: 'it''s: here'", stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			'a sexagesimal-looking title',
			row({ title: '1:30' }),
			`${head("title: '1:30'", stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			'a plain title with a hash inside',
			row({ title: 'C# notes' }),
			`${head('title: C# notes', stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			'a title after " #"',
			row({ title: 'a #b' }),
			`${head("title: 'a #b'", stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			'a multi-line title',
			row({ title: 'one\ntwo' }),
			`${head('title: |-', '  one', '  two', stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			'a control character',
			row({ title: 'bell\u0007' }),
			`${head('title: "bell\\a"', stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		],
		[
			"a duration, an extra field and an undefined one, in the row's order",
			{ ...row(), duration: 12.5, extra: 'x', gone: undefined } as Recording,
			`${head("title: ''", stamps, 'transcriptionStatus: DONE', 'duration: 12.5', 'extra: x')}\n---\nHello world.\n`
		],
		[
			'a very long title, never folded',
			row({ title: 'word '.repeat(40).trim() }),
			`${head(`title: ${'word '.repeat(40).trim()}`, stamps, 'transcriptionStatus: DONE')}\n---\nHello world.\n`
		]
	])('%s', (_name, recording, expected) => {
		expect(recordingToMarkdownFile(recording)).toEqual({ filename: `${recording.id}.md`, content: expected });
	});
});

describe('reading a markdown file back', () => {
	it("restores the row, filling a hand-made file's gaps and trimming the body", () => {
		const text =
			"---\nid: '-abc'\ntitle: ''\nrecordedAt: 2025-06-01T10:20:30.123Z\nupdatedAt: '2025-06-02T00:00:00.000Z'\n---\n\n Hi there. \n\n";
		expect(markdownFileToRecording(text)).toEqual({
			id: '-abc',
			title: 'Recording',
			recordedAt: '2025-06-01T10:20:30.123Z',
			updatedAt: '2025-06-02T00:00:00.000Z',
			transcriptionStatus: 'DONE',
			transcript: 'Hi there.',
			_v: 2
		});
	});

	it.each([
		['CRLF line ends', '---\r\nid: a\r\n---\r\nbody\r\n'],
		['the closing line right after the opening one', '---\n---\nbody\n'],
		['no front matter', 'just text\n'],
		['no id', '---\ntitle: x\n---\nbody\n'],
		['front matter that is a list', '---\n- a\n---\nbody\n']
	])('%s: skipped', (_name, text) => {
		expect(markdownFileToRecording(text)).toBeNull();
	});

	it.each([
		['bad YAML', '---\nid: [unclosed\n---\nbody\n', /unexpected end|flow collection/],
		['an id that is a path', '---\nid: ../../etc/x\n---\nbody\n', /cannot name a recording file/],
		['an id that is a folder', "---\nid: '..'\n---\nbody\n", /cannot name a recording file/],
		['an id that is a number', '---\nid: 42\n---\nbody\n', /cannot name a recording file/]
	])('%s: refused', (_name, text, message) => {
		expect(() => markdownFileToRecording(text)).toThrow(message);
	});
});

describe('history entries', () => {
	it.each([
		[
			'a quoted id comes back without its quotes',
			"---\nid: '-abc'\nrecordedAt: '2025-06-01T10:20:30.123Z'\n---\nHi\n",
			{ id: '-abc', transcript: 'Hi', recordedAt: '2025-06-01T10:20:30.123Z' }
		],
		['an empty body', "---\nid: a\nrecordedAt: '2025-06-01T10:20:30.123Z'\n---\n  \n", null],
		['no recordedAt', '---\nid: a\n---\nHi\n', null],
		['CRLF', "---\r\nid: a\r\nrecordedAt: '2025-06-01T10:20:30.123Z'\r\n---\r\nHi\r\n", null],
		['a path as id', "---\nid: ../x\nrecordedAt: '2025-06-01T10:20:30.123Z'\n---\nHi\n", null],
		['an unquoted recordedAt', '---\nid: a\nrecordedAt: 2025-06-01T10:20:30.123Z\n---\nHi\n', null],
		[
			'a recordedAt with text after its closing quote',
			"---\nid: a\nrecordedAt: '2025-06-01T10:20:30.123Z' # note\n---\nHi\n",
			null
		],
		['an empty id', "---\nid:\nrecordedAt: '2025-06-01T10:20:30.123Z'\n---\nHi\n", null],
		[
			'a numeric id is read as the text it is',
			"---\nid: 12345\nrecordedAt: '2025-06-01T10:20:30.123Z'\n---\nHi\n",
			{ id: '12345', transcript: 'Hi', recordedAt: '2025-06-01T10:20:30.123Z' }
		],
		[
			'front matter that is not valid YAML elsewhere; the first id and recordedAt lines count',
			"---\ntitle: [unclosed\nid:   x1  \nrecordedAt: '2025-06-01T10:20:30.123Z'\nid: x2\nrecordedAt: '2020-01-01T00:00:00.000Z'\n---\nHi\n",
			{ id: 'x1', transcript: 'Hi', recordedAt: '2025-06-01T10:20:30.123Z' }
		]
	])('%s', (_name, text, expected) => {
		expect(historyEntryFromMarkdown(text)).toEqual(expected);
	});
});

describe('markdown mirror', () => {
	const DIR = '/data/app/recordings';
	const setup = (options: { files?: MemoryFiles } = {}) => {
		const workspace = createWorkspace({ kv: {}, persist: false, sync: false });
		const bridge = new FakeBridge();
		const files = options.files ?? new MemoryFiles();
		const written: Record<string, string> = {};
		bridge.answer('write_markdown_files', ({ files: list }) => {
			if (list.some((f) => f.filename.includes('/'))) throw 'Invalid filename';
			for (const f of list) written[f.filename] = f.content;
			return null;
		});
		bridge.answer('delete_files_in_directory', ({ filenames }) => {
			for (const name of filenames) delete written[name];
			return filenames.length;
		});
		const warn = vi.fn();
		let ready!: () => void;
		const whenReady = new Promise<void>((r) => (ready = r));
		const mirror = createRecordingMaterializer({
			table: workspace.tables.recordings,
			dir: DIR,
			whenReady,
			bridge,
			files,
			batch: workspace.batch,
			warn
		});
		return { workspace, table: workspace.tables.recordings, bridge, files, written, warn, mirror, ready };
	};
	const settle = async (mirror: { whenFlushed: Promise<unknown> }, ready: () => void) => {
		ready();
		await mirror.whenFlushed;
	};

	it('each step reads the rows as they are when it runs: writes first, then deletes', async () => {
		const { table, bridge, written, mirror, ready, workspace } = setup();
		await settle(mirror, ready);
		workspace.batch(() => {
			table.set(row({ id: 'a' }));
			table.set(row({ id: 'b' }));
		});
		table.delete('a');
		table.update('b', { transcript: 'Changed.' });
		mirror.destroy();
		await mirror.whenDisposed;
		expect(Object.keys(written)).toEqual(['b.md']);
		expect(written['b.md']).toMatch(/---\nChanged\.\n$/);
		const calls = bridge.calls.map((c) => c.command).filter((c) => c !== 'plugin:fs|read_dir');
		// The changes of one tick are one step, run after all of them: it writes b as it now is and
		// deletes a, which never gets a file.
		expect(calls).toEqual(['write_markdown_files', 'delete_files_in_directory']);
		expect(bridge.calls[0].args).toMatchObject({ directory: DIR, files: [{ filename: 'b.md' }] });
		expect(bridge.calls[1].args).toEqual({ directory: DIR, filenames: ['a.md'] });
	});

	it('a row inserted and at once updated is written once, as it ends up; a later change is a step of its own', async () => {
		const { table, bridge, written, mirror, ready } = setup();
		await settle(mirror, ready);
		table.set(row({ id: 'r', transcriptionStatus: 'UNPROCESSED' }));
		table.update('r', { transcriptionStatus: 'TRANSCRIBING' });
		await new Promise((r) => setTimeout(r, 10));
		expect(bridge.callsOf('write_markdown_files')).toHaveLength(1);
		expect(written['r.md']).toContain('TRANSCRIBING');
		table.update('r', { transcriptionStatus: 'DONE', transcript: 'Hello.' });
		mirror.destroy();
		await mirror.whenDisposed;
		expect(bridge.callsOf('write_markdown_files')).toHaveLength(2);
		expect(written['r.md']).toMatch(/DONE[\s\S]*Hello\.\n$/);
	});

	it('its writes wait for the side-work gate, and the table is read when they run', async () => {
		const gate = new SideWork();
		const table = createWorkspace({ kv: {}, persist: false, sync: false }).tables.recordings;
		const bridge = new FakeBridge().answer('write_markdown_files', () => null);
		const files = new MemoryFiles();
		const mirror = createRecordingMaterializer({
			table,
			dir: DIR,
			whenReady: Promise.resolve(),
			bridge,
			files,
			later: (work) => gate.run(work)
		});
		await mirror.whenFlushed;
		const before = bridge.calls.length;
		const release = gate.hold();
		table.set(row({ id: 'g', transcriptionStatus: 'UNPROCESSED' }));
		await new Promise((r) => setTimeout(r, 5));
		expect(bridge.calls.length).toBe(before);
		table.update('g', { transcriptionStatus: 'TRANSCRIBING' });
		release();
		mirror.destroy();
		await mirror.whenDisposed;
		const writes = bridge.callsOf('write_markdown_files').slice(-1);
		expect(writes).toHaveLength(1);
		expect(JSON.stringify(writes[0].args)).toContain('TRANSCRIBING');
	});

	it('a failed write is logged, sends no deletes, and later steps still run', async () => {
		const { table, bridge, written, warn, mirror, ready, workspace: ws } = setup();
		const batch = ws.batch;
		await settle(mirror, ready);
		bridge.answer('write_markdown_files', ({ files: list }) => {
			if (list.some((f) => f.filename === 'a.md')) throw 'disk full';
			for (const f of list) written[f.filename] = f.content;
			return null;
		});
		table.set(row({ id: 'x' }));
		await vi.waitFor(() => expect(written['x.md']).toBeDefined());
		batch(() => {
			table.set(row({ id: 'a' }));
			table.delete('x');
		});
		await vi.waitFor(() => expect(warn).toHaveBeenCalled());
		table.set(row({ id: 'b' }));
		mirror.destroy();
		await mirror.whenDisposed;
		expect(warn).toHaveBeenCalledWith('[recording-materializer] write failed:', 'disk full');
		expect(bridge.callsOf('delete_files_in_directory')).toHaveLength(0);
		expect(Object.keys(written)).toEqual(['x.md', 'b.md']);
	});

	it('invalid rows and ids that cannot name a file are left alone', async () => {
		const { table, written, mirror, ready } = setup();
		await settle(mirror, ready);
		table.set({ id: 'bad', title: 3 } as unknown as Recording);
		table.set(row({ id: '../escape' }));
		table.set(row({ id: 'good' }));
		mirror.destroy();
		await mirror.whenDisposed;
		expect(Object.keys(written)).toEqual(['good.md']);
	});

	it('start-up restores rows from files, keeps valid rows, refuses bad files, then rewrites everything', async () => {
		const files = new MemoryFiles()
			.put(
				`${DIR}/restored.md`,
				"---\nid: restored\ntitle: ''\nrecordedAt: '2025-01-01T00:00:00.000Z'\nupdatedAt: '2025-01-01T00:00:00.000Z'\n---\n\nFrom disk.\n\n"
			)
			.put(
				`${DIR}/kept.md`,
				"---\nid: kept\ntitle: Old\nrecordedAt: '2025-01-01T00:00:00.000Z'\nupdatedAt: '2025-01-01T00:00:00.000Z'\ntranscriptionStatus: DONE\n---\nOld text\n"
			)
			.put(`${DIR}/evil.md`, "---\nid: ../../home/x\nrecordedAt: '2025-01-01T00:00:00.000Z'\n---\nx\n")
			.put(`${DIR}/broken.md`, '---\nid: [\n---\nx\n')
			.put(`${DIR}/a.wav`, 'RIFF');
		const { table, written, warn, mirror, ready } = setup({ files });
		table.set(row({ id: 'kept', title: 'Current' }));
		await settle(mirror, ready);
		expect(table.get('restored').data).toMatchObject({
			title: 'Recording',
			transcriptionStatus: 'DONE',
			transcript: 'From disk.'
		});
		expect(table.get('kept').data).toMatchObject({ title: 'Current' });
		expect(table.has('../../home/x')).toBe(false);
		expect(warn.mock.calls.map((c) => c[0]).sort()).toEqual([
			'[recording-materializer] Failed to load broken.md:',
			'[recording-materializer] Failed to load evil.md:'
		]);
		mirror.destroy();
		await mirror.whenDisposed;
		expect(Object.keys(written).sort()).toEqual(['kept.md', 'restored.md']);
		expect(written['restored.md']).toBe(
			"---\nid: restored\ntitle: Recording\nrecordedAt: '2025-01-01T00:00:00.000Z'\nupdatedAt: '2025-01-01T00:00:00.000Z'\ntranscriptionStatus: DONE\n---\nFrom disk.\n"
		);
		expect(written['kept.md']).toContain('title: Current');
	});

	it('start-up restores every file in one change, reads each file once, and never again as rows change', async () => {
		const files = new MemoryFiles();
		const count = 200;
		for (let i = 0; i < count; i++)
			files.put(
				`${DIR}/r${i}.md`,
				`---\nid: r${i}\ntitle: ''\nrecordedAt: '2025-01-01T00:00:00.000Z'\nupdatedAt: '2025-01-01T00:00:00.000Z'\n---\nText ${i}\n`
			);
		const reads: string[] = [];
		const readTextFile = files.readTextFile.bind(files);
		files.readTextFile = async (path) => (reads.push(path), readTextFile(path));
		const { table, bridge, mirror, ready } = setup({ files });
		const changes: number[] = [];
		table.observe((ids) => changes.push(ids.size));
		await settle(mirror, ready);
		expect(table.getAllValid()).toHaveLength(count);
		expect(changes).toEqual([count]);
		// Later changes, as dictations make them: a row inserted, its transcript stored.
		table.set(row({ id: 'new' }));
		table.update('new', { transcript: 'Stored.' });
		mirror.destroy();
		await mirror.whenDisposed;
		expect(reads).toHaveLength(count);
		expect(new Set(reads).size).toBe(count);
		// The rewrite, the restored rows' own step, then one for the later changes made in one go.
		expect(bridge.callsOf('write_markdown_files').map((c) => (c.args as { files: unknown[] }).files.length)).toEqual([
			count,
			count,
			1
		]);
	});

	it("a restored row keeps its file's field order through reads, rewrites and updates; new fields go last", async () => {
		const files = new MemoryFiles().put(
			`${DIR}/mine.md`,
			"---\nid: mine\nrecordedAt: '2025-01-01T00:00:00.000Z'\ntranscriptionStatus: DONE\nnote: hand-made\ntitle: Mine\nupdatedAt: '2025-01-01T00:00:00.000Z'\n---\nText\n"
		);
		const { table, written, mirror, ready } = setup({ files });
		await settle(mirror, ready);
		const order = ['id', 'recordedAt', 'transcriptionStatus', 'note', 'title', 'updatedAt'];
		expect(Object.keys(table.get('mine').data!)).toEqual([...order, 'transcript', '_v']);
		table.update('mine', { duration: 3, title: 'Renamed' });
		expect(Object.keys(table.get('mine').data!)).toEqual([...order, 'transcript', '_v', 'duration']);
		mirror.destroy();
		await mirror.whenDisposed;
		expect(written['mine.md']).toBe(
			"---\nid: mine\nrecordedAt: '2025-01-01T00:00:00.000Z'\ntranscriptionStatus: DONE\nnote: hand-made\ntitle: Renamed\nupdatedAt: '2025-01-01T00:00:00.000Z'\nduration: 3\n---\nText\n"
		);
	});

	it('a folder that cannot be listed counts as empty', async () => {
		const files = new MemoryFiles();
		files.failing.add('readDir');
		const { mirror, ready, warn } = setup({ files });
		await settle(mirror, ready);
		expect(warn).not.toHaveBeenCalled();
	});
});
