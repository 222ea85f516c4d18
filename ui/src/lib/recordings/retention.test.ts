import { describe, expect, it, vi } from 'vitest';
import { Ok } from '$lib/result/result';
import { applyRetention, recordingSettled } from './retention';

const T0 = '2026-01-01T10:00:00.000Z';
const LATER = '2026-01-01T10:00:05.000Z';
const EARLIER = '2026-01-01T09:00:00.000Z';

describe('never save', () => {
	const run = (strategy: string, enabled: boolean, settled: Record<string, boolean>) => {
		const blobs = { delete: vi.fn(async () => Ok(undefined)) };
		const bulkDelete = vi.fn(async () => {});
		const doomed = applyRetention({
			strategy: () => strategy,
			maxCount: () => 100,
			sortedIds: () => Object.keys(settled),
			blobs,
			bulkDelete,
			neverSave: { enabled: () => enabled, settled: (id) => settled[id] }
		});
		return { doomed, blobs, bulkDelete };
	};

	it('deletes every settled recording, audio and row, even below the count', () => {
		const { doomed, blobs, bulkDelete } = run('limit-count', true, { c: false, b: true, a: true });
		expect(doomed).toEqual(['b', 'a']);
		expect(blobs.delete).toHaveBeenCalledWith(['b', 'a']);
		expect(bulkDelete).toHaveBeenCalledWith(['b', 'a']);
	});

	it('keeps everything under "keep forever", and keeps the count rule when off', () => {
		expect(run('keep-forever', true, { b: true, a: true }).doomed).toEqual([]);
		expect(run('limit-count', false, { b: true, a: true }).doomed).toEqual([]);
	});
});

describe('when a recording is settled', () => {
	const done = { transcriptionStatus: 'DONE', updatedAt: T0 };
	it.each([
		['still transcribing', { transcriptionStatus: 'TRANSCRIBING', updatedAt: T0 }, true, [], false, false],
		['not yet started', { transcriptionStatus: 'UNPROCESSED', updatedAt: T0 }, false, [], false, false],
		['delivered, nothing to transform', done, true, [], false, true],
		['delivered, its transformation not started yet', done, true, [], true, false],
		[
			'delivered, only an earlier transformation of it',
			done,
			true,
			[{ status: 'completed', startedAt: EARLIER }],
			true,
			false
		],
		['delivered and transformed', done, true, [{ status: 'completed', startedAt: LATER }], true, true],
		['transformation failed', done, true, [{ status: 'failed', startedAt: LATER }], true, true],
		['transformation running', done, false, [{ status: 'running', startedAt: LATER }], false, false],
		['an older delivered one', done, false, [], true, true],
		[
			'the newest failed (its audio may still be written)',
			{ transcriptionStatus: 'FAILED', updatedAt: T0 },
			true,
			[],
			false,
			false
		],
		['an older failed one', { transcriptionStatus: 'FAILED', updatedAt: T0 }, false, [], false, true]
	])('%s', (_name, recording, newest, runs, transformationSelected, settled) => {
		expect(recordingSettled({ recording, newest, runs, transformationSelected })).toBe(settled);
	});
});
