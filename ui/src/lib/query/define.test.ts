import { describe, expect, it } from 'vitest';
import { QueryClient } from '@tanstack/svelte-query';
import { Err, Ok } from '$lib/result/result';
import { defineMutation, defineQuery } from './define';

describe('query layer', () => {
	it('caches with ensure, refetches with fetch, and turns failures into Err', async () => {
		const client = new QueryClient();
		let calls = 0;
		const q = defineQuery({ queryKey: ['t', 'a'], resultQueryFn: () => Ok(++calls), client });
		expect(await q()).toEqual(Ok(1));
		expect(await q.ensure()).toEqual(Ok(1));
		expect(await q.fetch()).toEqual(Ok(2));
		const failing = defineQuery({ queryKey: ['t', 'b'], resultQueryFn: () => Err({ name: 'Nope' }), client });
		expect(await failing()).toEqual(Err({ name: 'Nope' }));
		const throwing = defineQuery({
			queryKey: ['t', 'c'],
			resultQueryFn: () => {
				throw new Error('boom');
			},
			client
		});
		expect((await throwing.fetch()).error).toBeInstanceOf(Error);
	});

	it('counts running mutations by key and runs the hooks', async () => {
		const client = new QueryClient();
		let release!: () => void;
		const gate = new Promise<void>((r) => (release = r));
		const seen: string[] = [];
		const m = defineMutation({
			mutationKey: ['notify', 'success'],
			resultMutationFn: async (x: number) => (await gate, x > 0 ? Ok(x * 2) : Err('negative')),
			onSuccess: (d) => seen.push(`ok ${d}`),
			onError: (e) => seen.push(`err ${e}`),
			client
		});
		const running = m(2);
		await Promise.resolve();
		expect(client.isMutating({ mutationKey: ['notify'] })).toBe(1);
		release();
		expect(await running).toEqual(Ok(4));
		expect(await m.execute(-1)).toEqual(Err('negative'));
		expect(seen).toEqual(['ok 4', 'err negative']);
		expect(client.isMutating()).toBe(0);
	});

	it('keeps no finished run, nor its input and answer, in the mutation cache', async () => {
		const client = new QueryClient();
		const audio = new Blob(['take']);
		const m = defineMutation({
			mutationKey: ['recorder', 'stopRecording'],
			resultMutationFn: async (n: number) => {
				if (n % 3 === 2) throw new Error('boom');
				return n % 3 === 1 ? Err('refused') : Ok({ blob: audio });
			},
			client
		});
		for (let n = 0; n < 30; n++) await m(n);
		expect(client.getMutationCache().getAll()).toEqual([]);
	});
});
