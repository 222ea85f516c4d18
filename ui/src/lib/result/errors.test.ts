import { describe, expect, it } from 'vitest';
import { defineErrors, extractErrorMessage } from './errors';
import { CorvaneError, CorvaneErr } from './corvane-error';

describe('error values', () => {
	it.each([
		[new Error('boom'), 'boom'],
		['plain', 'plain'],
		[42, '42'],
		[false, 'false'],
		[10n, '10'],
		[null, 'null'],
		[undefined, 'undefined'],
		[[1, 'a'], '[1,"a"]'],
		[{ error: 'e', message: 'm' }, 'm'],
		[{ reason: 'r', details: 'd' }, 'r'],
		[{ message: 3, title: 't' }, 't'],
		[{ code: 7 }, '{"code":7}']
	])('extractErrorMessage(%s) = %s', (value, text) => {
		expect(extractErrorMessage(value)).toBe(text);
	});

	it('defineErrors builds frozen tagged failures named exactly as declared', () => {
		const E = defineErrors<{ RemoveFailed: { id: number } }>(['RemoveFailed']);
		const r = E.RemoveFailed({ id: 3, message: 'Failed to remove notification with id 3: x' });
		expect(r).toEqual({
			data: null,
			error: { name: 'RemoveFailed', id: 3, message: 'Failed to remove notification with id 3: x' }
		});
		expect(Object.isFrozen(r.error)).toBe(true);
	});

	it('CorvaneError takes its description and action from the service error', () => {
		const cause = { name: 'SendFailed', message: 'no daemon' };
		expect(CorvaneError({ title: 'T', serviceError: cause })).toEqual({
			name: 'CorvaneError',
			severity: 'error',
			title: 'T',
			description: 'no daemon',
			action: { type: 'more-details', error: cause }
		});
		const plain = CorvaneErr({ title: 'T', description: 'd' });
		expect(plain.error).toMatchObject({ description: 'd', action: undefined });
		expect(CorvaneError({ title: 'T' }).description).toBe('');
	});
});
