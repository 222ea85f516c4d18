import { describe, expect, it } from 'vitest';
import type { Recording } from '$lib/workspace/schemas';
import { failInterruptedTranscriptions } from './interrupted-transcriptions';

const row = (
	id: string,
	transcriptionStatus: Recording['transcriptionStatus'],
	transcript = '',
	recordedAt = '2026-01-01T00:00:00.000Z'
): Recording => ({
	id,
	title: '',
	recordedAt,
	updatedAt: '2026-01-01T00:00:00.000Z',
	transcript,
	transcriptionStatus,
	_v: 2
});

describe('transcriptions interrupted by an earlier run', () => {
	it('become FAILED at start; every other row, and a pipeline started since, keeps its state', () => {
		const rows = new Map(
			[
				row('a', 'TRANSCRIBING'),
				row('b', 'DONE', 'kept'),
				row('c', 'UNPROCESSED'),
				row('d', 'FAILED'),
				row('e', 'TRANSCRIBING'),
				row('now', 'TRANSCRIBING', '', '2026-01-02T00:00:00.000Z'),
				row('odd', 'TRANSCRIBING', '', 'yesterday')
			].map((r) => [r.id, r])
		);
		const logs: unknown[] = [];
		const changed = failInterruptedTranscriptions({
			rows: () => [...rows.values()],
			update: (id, partial) => rows.set(id, { ...rows.get(id)!, ...partial }),
			startedAt: Date.parse('2026-01-02T00:00:00.000Z'),
			log: (m, d) => logs.push(m, d)
		});
		expect(changed).toEqual(['a', 'e', 'odd']);
		expect([...rows.values()].map((r) => [r.id, r.transcriptionStatus, r.transcript])).toEqual([
			['a', 'FAILED', ''],
			['b', 'DONE', 'kept'],
			['c', 'UNPROCESSED', ''],
			['d', 'FAILED', ''],
			['e', 'FAILED', ''],
			['now', 'TRANSCRIBING', ''],
			['odd', 'FAILED', '']
		]);
		expect(logs[0]).toMatch(/interrupted/);
	});
});
