import { describe, expect, it, vi } from 'vitest';
import { runDiagnostics, type DiagnosticGroup } from './diagnostics';

describe('diagnostics', () => {
	const store = () => {
		const values = new Map<string, unknown>([
			['a', 'classic'],
			['b', true],
			['c', 7]
		]);
		return {
			values,
			access: (key: string, transform: (v: unknown) => unknown = (v) => v) => ({
				get: () => values.get(key),
				set: (v: unknown) => void values.set(key, transform(v))
			})
		};
	};

	it('restores every setting whether its check passed, failed or threw', async () => {
		const s = store();
		const before = new Map(s.values);
		const groups: DiagnosticGroup[] = [
			{ name: 'one', checks: [{ name: 'passes', setting: s.access('a'), testValue: () => 'scifi' }] },
			{
				name: 'two',
				checks: [
					// A store that refuses the test value and keeps its own.
					{ name: 'refused', setting: s.access('c', (v) => (v === 999 ? 7 : v)), testValue: () => 999, wait: true },
					{
						name: 'throws',
						setting: s.access('b'),
						testValue: () => {
							throw new Error('boom');
						}
					}
				]
			}
		];
		const sleeps: number[] = [];
		const updates: string[] = [];
		const summary = await runDiagnostics(groups, {
			sleep: async (ms) => void sleeps.push(ms),
			now: () => 0,
			onUpdate: (g, c, state) => updates.push(`${g}.${c} ${state.status}${state.error ? ` ${state.error}` : ''}`)
		});
		expect(s.values).toEqual(before);
		expect(summary).toEqual({ total: 3, passed: 1, failed: 2, ms: 0 });
		expect(sleeps).toEqual([200, 40, 10]);
		expect(updates).toEqual([
			'0.0 Running',
			'0.0 Pass',
			'1.0 Running',
			'1.0 Fail Expected 999, read 7',
			'1.1 Running',
			'1.1 Fail boom'
		]);
	});
});
