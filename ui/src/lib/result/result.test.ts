import { describe, expect, it } from 'vitest';
import { Err, Ok, isResult, partitionResults, resolve, tryAsync, trySync } from './result';

describe('results', () => {
	it('trySync turns a throw into the catch handler result and a value into Ok', () => {
		const boom = trySync({
			try: () => {
				throw new Error('x');
			},
			catch: (e) => Err({ name: 'Bad', message: (e as Error).message })
		});
		expect(boom).toEqual({ data: null, error: { name: 'Bad', message: 'x' } });
		expect(trySync({ try: () => 3, catch: () => Ok(0) })).toEqual(Ok(3));
		// A catch handler may recover with a fallback value.
		expect(
			trySync<number, never>({
				try: () => JSON.parse('{'),
				catch: () => Ok(7)
			})
		).toEqual(Ok(7));
	});

	it('tryAsync catches rejections', async () => {
		const r = await tryAsync({
			try: () => Promise.reject(new Error('later')),
			catch: (e) => Err(String((e as Error).message))
		});
		expect(r).toEqual(Err('later'));
	});

	it('resolve unwraps, throws errors, passes plain values', () => {
		expect(resolve(Ok(1))).toBe(1);
		expect(() => resolve(Err({ name: 'E' }))).toThrow();
		expect(resolve(5)).toBe(5);
		expect(resolve<unknown>({ data: 1 })).toEqual({ data: 1 });
		expect(isResult({ data: null, error: null })).toBe(true);
	});

	it('partitionResults keeps both lists', () => {
		expect(partitionResults([])).toEqual({ oks: [], errs: [] });
		const p = partitionResults([Ok(1), Err('a'), Ok(2)]);
		expect(p.oks.map((r) => r.data)).toEqual([1, 2]);
		expect(p.errs.map((r) => r.error)).toEqual(['a']);
	});
});
