import { describe, expect, it } from 'vitest';
import type { Recording } from '$lib/workspace/schemas';
import { recoverInterruptedTakes, type InterruptedTake } from './interrupted-takes';

const take = (recordingId: string, recordedAt = '2026-12-18T09:30:05.250Z'): InterruptedTake => ({
	recordingId,
	filePath: `/data/recordings/${recordingId}.wav`,
	recordedAt,
	durationSeconds: 2.5
});

function harness(takes: InterruptedTake[] | Error, existing: string[] = []) {
	const rows = new Map<string, Omit<Recording, '_v'>>();
	const logs: unknown[] = [];
	const run = () =>
		recoverInterruptedTakes({
			recover: async () => {
				if (takes instanceof Error) throw takes;
				return takes;
			},
			exists: (id) => existing.includes(id) || rows.has(id),
			set: (row) => rows.set(String(row.id), row),
			now: () => new Date('2026-12-18T10:00:00.000Z'),
			log: (m, d) => logs.push([m, d])
		});
	return { rows, logs, run };
}

describe('takes cut short by an earlier run', () => {
	it('each becomes a FAILED recording dated when it was cut short, in the order the pipeline writes a row', async () => {
		const h = harness([take('a1'), take('b2', 'not a time')]);
		expect(await h.run()).toEqual(['a1', 'b2']);
		const a = h.rows.get('a1')!;
		expect(Object.keys(a)).toEqual(['id', 'title', 'recordedAt', 'updatedAt', 'transcript', 'transcriptionStatus']);
		expect(a).toMatchObject({
			title: '',
			recordedAt: '2026-12-18T09:30:05.250Z',
			updatedAt: '2026-12-18T10:00:00.000Z',
			transcript: '',
			transcriptionStatus: 'FAILED'
		});
		// A time the core could not give falls back to now rather than to an invalid row.
		expect(h.rows.get('b2')!.recordedAt).toBe('2026-12-18T10:00:00.000Z');
	});

	it('never replaces a row the table already holds, valid or not', async () => {
		const h = harness([take('kept'), take('new')], ['kept']);
		expect(await h.run()).toEqual(['new']);
		expect([...h.rows.keys()]).toEqual(['new']);
	});

	it('a core that cannot answer leaves the table alone and is logged', async () => {
		const h = harness(new Error('no such command'));
		expect(await h.run()).toEqual([]);
		expect(h.rows.size).toBe(0);
		expect(String((h.logs[0] as unknown[])[0])).toContain('could not be looked for');
	});
});
