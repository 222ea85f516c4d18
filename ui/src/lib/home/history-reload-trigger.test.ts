import { describe, expect, it } from 'vitest';
import { HistoryReloadTrigger, type StoredTranscript } from './history-reload-trigger';

const row = (id: string, transcript = ''): StoredTranscript => ({ id, transcript });

describe('when the home history is read again', () => {
	it.each([
		['the first look only records the rows', [], null, false],
		['a recording row inserted', [row('a', 'old')], [row('b'), row('a', 'old')], false],
		[
			'rows put back by the start-up restore, transcripts and all',
			[row('a', 'old')],
			[row('c', 'x'), row('b', 'y'), row('a', 'old')],
			false
		],
		['nothing changed', [row('a', 'old'), row('b')], [row('a', 'old'), row('b')], false],
		['a transcript stored in a row', [row('b'), row('a', 'old')], [row('b', 'new text'), row('a', 'old')], true],
		['a transcript replaced', [row('a', 'old')], [row('a', 'other')], true],
		['a row deleted', [row('b', 'new'), row('a', 'old')], [row('a', 'old')], true],
		['a row deleted while another is inserted', [row('a', 'old')], [row('b')], true],
		['every row cleared', [row('b', 'new'), row('a', 'old')], [], true]
	] as const)('%s', (_, first, second, reload) => {
		const trigger = new HistoryReloadTrigger();
		const firstLook = trigger.changed(first);
		expect(second === null ? firstLook : trigger.changed(second)).toBe(reload);
	});

	it('compares with the rows of the last look, not the first', () => {
		const trigger = new HistoryReloadTrigger();
		trigger.changed([row('a', 'old')]);
		expect(trigger.changed([row('b'), row('a', 'old')])).toBe(false);
		expect(trigger.changed([row('b', 'stored'), row('a', 'old')])).toBe(true);
		expect(trigger.changed([row('b', 'stored'), row('a', 'old')])).toBe(false);
	});
});
