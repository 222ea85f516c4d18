import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '$test/memory-storage';
import { buildCopyText } from './copy-template';
import {
	createRecordingsTableState,
	filterRecordings,
	formatRecordedTime,
	RECORDINGS_TABLE_PREFIX
} from './recordings-table';
import type { Recording } from '$lib/workspace/schemas';

const row = (id: string, title: string, transcript: string, recordedAt = '2026-01-02T03:04:05.000Z'): Recording => ({
	id,
	title,
	transcript,
	recordedAt,
	updatedAt: recordedAt,
	transcriptionStatus: 'DONE',
	_v: 2
});

describe('copy template', () => {
	const rows = [
		row('a', 'First', 'hello'),
		row('b', 'Empty', ''),
		row('c', 'Blank', '  \n'),
		row('d', 'Second', 'world')
	];

	it.each([
		['{{title}}: {{transcript}}', ', ', 'First: hello, Second: world'],
		['{{foo}}[{{transcript}}]', '|', '[hello]|[world]'],
		// A field that is not text (a number, a missing key, a prototype member) gives nothing.
		['{{duration}}{{constructor}}{{toString}}-{{id}}', ' ', '-a -d'],
		['{{ title }} {title} {{title', '/', '{{ title }} {title} {{title/{{ title }} {title} {{title'],
		['', '\n', '\n']
	])('template %j with delimiter %j', (template, delimiter, expected) => {
		const withDuration = rows.map((r) => ({ ...r, duration: 3 }));
		expect(buildCopyText(withDuration, template, delimiter)).toBe(expected);
	});

	it('keeps the given order and skips rows without a transcript', () => {
		expect(buildCopyText([rows[3], rows[1], rows[0]], '{{id}}', ',')).toBe('d,a');
		expect(buildCopyText([rows[1], rows[2]], '{{id}}', ',')).toBe('');
	});
});

describe('recordings table state', () => {
	const key = (name: string) => RECORDINGS_TABLE_PREFIX + name;

	it('a corrupted stored state falls back to newest first, ID and Updated At hidden, nothing selected', () => {
		for (const stored of [
			['{not json', '[1,2', 'null'],
			['[{"id":"title"}]', '{"title":"yes"}', '["a"]'],
			['{"id":"title","desc":true}', '[]', '{"a":1}']
		]) {
			const storage = new MemoryStorage();
			storage.setItem(key('sorting'), stored[0]);
			storage.setItem(key('column-visibility'), stored[1]);
			storage.setItem(key('row-selection'), stored[2]);
			const state = createRecordingsTableState(storage);
			expect(state.get('sorting')).toEqual([{ id: 'recordedAt', desc: true }]);
			expect(state.get('column-visibility')).toEqual({ id: false, updatedAt: false });
			expect(state.get('row-selection')).toEqual({});
			state.destroy();
		}
	});

	it('a valid stored state is kept and writes survive a new store', () => {
		const storage = new MemoryStorage();
		const first = createRecordingsTableState(storage);
		first.set('sorting', [{ id: 'title', desc: false }]);
		first.set('column-visibility', { id: true, audio: false });
		first.set('row-selection', { a: true });
		first.destroy();
		const second = createRecordingsTableState(storage);
		expect(second.get('sorting')).toEqual([{ id: 'title', desc: false }]);
		expect(second.get('column-visibility')).toEqual({ id: true, audio: false });
		expect(second.get('row-selection')).toEqual({ a: true });
		second.destroy();
	});
});

describe('recordings filter and dates', () => {
	it('matches title or transcript without regard to case', () => {
		const rows = [row('a', 'Meeting', 'notes'), row('b', 'Call', 'about the MEETING'), row('c', 'Other', 'none')];
		expect(filterRecordings(rows, 'meeting').map((r) => r.id)).toEqual(['a', 'b']);
		expect(filterRecordings(rows, '  ').map((r) => r.id)).toEqual(['a', 'b', 'c']);
	});

	it('shows a value that is not a date as stored', () => {
		expect(formatRecordedTime('yesterday-ish')).toBe('yesterday-ish');
		expect(formatRecordedTime('2026-01-02T03:04:05.000Z')).toMatch(/2026/);
	});
});
