import { afterEach, describe, expect, it, vi } from 'vitest';
import { z } from 'zod';
import { createWorkspace, type Workspace } from './create-workspace';
import { createViews } from './views.svelte';
import { defineTable } from './define-table';

const kv = { 'a.flag': { schema: z.boolean(), defaultValue: true } };
type Ws = Workspace<typeof kv>;
const open: Ws[] = [];
let dbCounter = 0;

function workspace(options: Partial<Parameters<typeof createWorkspace<typeof kv>>[0]> = {}): Ws {
	const ws = createWorkspace({ kv, persist: false, sync: false, ...options });
	open.push(ws);
	return ws;
}

afterEach(async () => {
	await Promise.all(open.splice(0).map((ws) => ws.destroy()));
});

const v1Recording = {
	id: 'r1',
	title: 'Old',
	subtitle: 'sub',
	timestamp: '2024-01-31T09:05:07.123Z',
	createdAt: '2024-01-31T09:05:07.123Z',
	updatedAt: '2024-01-31T09:05:08.000Z',
	transcribedText: 'hello',
	transcriptionStatus: 'DONE',
	_v: 1
};

const recording = (id: string, recordedAt: string) => ({
	id,
	title: id,
	recordedAt,
	updatedAt: recordedAt,
	transcript: '',
	transcriptionStatus: 'DONE' as const,
	_v: 2 as const
});

const tick = () => new Promise((r) => setTimeout(r, 20));

describe('table definitions', () => {
	it('requires a schema', () => {
		expect(() => (defineTable as () => unknown)()).toThrow('defineTable() requires at least one schema argument');
	});
});

describe('tables', () => {
	it('reads a version 1 recording as version 2 and update stores the version 2 form', () => {
		const ws = workspace();
		ws.tables.recordings.set(v1Recording as never);
		const row = ws.tables.recordings.get('r1');
		expect(row.error).toBeNull();
		expect(row.data).toMatchObject({ recordedAt: v1Recording.timestamp, transcript: 'hello', _v: 2 });
		expect(row.data).not.toHaveProperty('subtitle');
		expect(row.data).not.toHaveProperty('duration');

		ws.tables.recordings.update('r1', { title: 'New' });
		const stored = ws.ydoc.getArray<{ val: Record<string, unknown> }>('table:recordings').get(0).val;
		expect(stored).toMatchObject({ _v: 2, title: 'New', transcript: 'hello' });
		expect(stored).not.toHaveProperty('transcribedText');
	});

	it('skips a row of the wrong shape everywhere but count, and reports it', () => {
		const ws = workspace();
		const views = createViews(ws.tables);
		ws.tables.recordings.set(recording('good', '2024-01-01T00:00:00.000Z'));
		ws.tables.recordings.set({ id: 'bad', title: 5, extra: 1 } as never);
		expect(ws.tables.recordings.count()).toBe(2);
		expect(ws.tables.recordings.getAllValid().map((r) => r.id)).toEqual(['good']);
		expect(views.recordings.count).toBe(1);
		const bad = ws.tables.recordings.get('bad');
		expect(bad.error?.name).toBe('ValidationFailed');
		expect(bad.error?.message).toMatch(
			/^Row 'bad' failed schema validation: Value did not match any schema version\. Tried 2 version\(s\)\.; /
		);
		// At most five of the collected issues follow the summary.
		expect(bad.error && 'issues' in bad.error && bad.error.issues.length).toBe(6);
		// update on an invalid row returns its error and writes nothing.
		expect(ws.tables.recordings.update('bad', { title: 'x' } as never).error?.name).toBe('ValidationFailed');
		expect(ws.tables.recordings.update('none', { title: 'x' })).toEqual({ data: null, error: null });
		// A row made invalid by an update is refused.
		expect(ws.tables.recordings.update('good', { transcriptionStatus: 'NOPE' } as never).error?.name).toBe(
			'ValidationFailed'
		);
		expect(ws.tables.recordings.get('good').data?.transcriptionStatus).toBe('DONE');
	});

	it('run rows need exactly one status part', () => {
		const ws = workspace();
		const base = {
			transformationId: 't',
			recordingId: null,
			input: 'in',
			startedAt: '2024-01-01T00:00:00.000Z',
			completedAt: null,
			_v: 1
		};
		const cases: [object, boolean][] = [
			[{ status: 'running' }, true],
			[{ status: 'completed', output: 'o' }, true],
			[{ status: 'completed' }, false],
			[{ status: 'failed', error: 'e' }, true],
			[{ status: 'paused' }, false]
		];
		for (const [status, ok] of cases) {
			expect(ws.tables.transformationRuns.parse('x', { ...base, ...status }).error === null).toBe(ok);
		}
	});

	it('views change only after a batch ends; reads inside see the writes', () => {
		const ws = workspace();
		const views = createViews(ws.tables);
		ws.batch(() => {
			ws.tables.recordings.set(recording('a', '2024-01-01T00:00:00.000Z'));
			expect(ws.tables.recordings.get('a').data?.id).toBe('a');
			expect(views.recordings.count).toBe(0);
			ws.tables.recordings.delete('a');
			expect(ws.tables.recordings.get('a').data).toBeNull();
		});
		expect(views.recordings.count).toBe(0);
		views.recordings.set(recording('b', '2024-01-01T00:00:00.000Z'));
		views.recordings.set(recording('c', '2024-02-01T00:00:00.000Z'));
		expect(views.recordings.sorted.map((r) => r.id)).toEqual(['c', 'b']);
	});

	it('bulkSet writes in chunks, reports progress up to 1 and yields between chunks', async () => {
		const ws = workspace();
		const updates = vi.fn();
		ws.ydoc.on('update', updates);
		const progress: number[] = [];
		const rows = Array.from({ length: 25 }, (_, i) => recording(`r${i}`, '2024-01-01T00:00:00.000Z'));
		await ws.tables.recordings.bulkSet(rows, { chunkSize: 10, onProgress: (p) => progress.push(p) });
		expect(progress).toEqual([0.4, 0.8, 1]);
		expect(updates).toHaveBeenCalledTimes(3);
		expect(ws.tables.recordings.count()).toBe(25);
		await ws.tables.recordings.bulkDelete(
			rows.slice(0, 20).map((r) => r.id),
			{ chunkSize: 2500 }
		);
		expect(ws.tables.recordings.count()).toBe(5);
	});
});

describe('persistence and window sync', () => {
	it('reloads from IndexedDB and compacts 500 updates into one full state after a quiet second', async () => {
		const id = `compaction-${++dbCounter}`;
		const ws = workspace({ id, persist: true });
		await ws.whenReady;
		for (let i = 0; i < 510; i++) ws.kv.set('a.flag', i % 2 === 0);
		const stored = () =>
			new Promise<number>((resolve, reject) => {
				const req = indexedDB.open(id);
				req.onsuccess = () => {
					const db = req.result;
					const count = db.transaction('updates').objectStore('updates').count();
					count.onsuccess = () => (db.close(), resolve(count.result));
					count.onerror = reject;
				};
			});
		// The store's quiet-second timer runs on fake time, so a slow machine cannot let it fire
		// before the uncompacted log has been counted.
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		try {
			ws.tables.recordings.set(recording('kept', '2024-01-01T00:00:00.000Z'));
			await vi.waitFor(async () => expect(await stored()).toBeGreaterThanOrEqual(500), { timeout: 5000 });
			vi.advanceTimersByTime(1100);
		} finally {
			vi.useRealTimers();
		}
		await vi.waitFor(async () => expect(await stored()).toBeLessThan(5), { timeout: 5000 });
		const before = ws.kv.get('a.flag');
		await ws.destroy();

		const again = workspace({ id, persist: true });
		await again.whenReady;
		expect(again.kv.get('a.flag')).toBe(before);
		expect(again.tables.recordings.get('kept').data?.id).toBe('kept');
	}, 10000);

	it("a second window's writes show in the first window's views, and nothing is echoed", async () => {
		const id = `sync-${++dbCounter}`;
		const a = workspace({ id, sync: true });
		const b = workspace({ id, sync: true });
		const viewsA = createViews(a.tables);
		const posted: unknown[] = [];
		const spy = new BroadcastChannel('voxquill-workspace:' + id);
		spy.onmessage = (e) => posted.push(e.data);

		b.tables.transformations.set({
			id: 't1',
			title: 'Tidy',
			description: '',
			createdAt: '2024-01-01T00:00:00.000Z',
			updatedAt: '2024-01-01T00:00:00.000Z',
			_v: 1
		});
		await tick();
		expect(viewsA.transformations.get('t1')?.title).toBe('Tidy');
		// One write, one message: the receiving window did not post it back.
		expect(posted).toHaveLength(1);
		a.kv.set('a.flag', false);
		await tick();
		expect(b.kv.get('a.flag')).toBe(false);
		expect(posted).toHaveLength(2);
		spy.close();
	});

	it('settles readiness with a warning when IndexedDB cannot open', async () => {
		const saved = globalThis.indexedDB;
		// @ts-expect-error simulating a web view without storage
		delete globalThis.indexedDB;
		try {
			const warn = vi.fn();
			const ws = workspace({ id: 'no-storage', persist: true, warn });
			await ws.whenReady;
			expect(warn).toHaveBeenCalledTimes(1);
			ws.kv.set('a.flag', false);
			expect(ws.kv.get('a.flag')).toBe(false);
		} finally {
			globalThis.indexedDB = saved;
		}
	});
});
