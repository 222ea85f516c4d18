import { describe, expect, it } from 'vitest';
import { LazyPlayback } from './lazy-playback';

function setup() {
	const made: string[] = [];
	const revoked: string[] = [];
	let loads = 0;
	let finish: () => void = () => {};
	const player = new LazyPlayback<string>(
		() => {
			loads++;
			return new Promise((resolve) => (finish = () => resolve({ data: new Blob(['wav']), error: null })));
		},
		{ create: () => (made.push(`blob:${made.length + 1}`), made.at(-1)!), revoke: (u) => void revoked.push(u) }
	);
	return { player, made, revoked, loads: () => loads, finish: () => finish() };
}

describe('a player that loads its audio when played', () => {
	it('reads nothing until played, reads once for clicks that overlap, and frees its URL when it goes', async () => {
		const t = setup();
		expect(t.loads()).toBe(0);
		const first = t.player.url();
		const second = t.player.url();
		t.finish();
		expect(await first).toEqual({ data: 'blob:1', error: null });
		expect(await second).toEqual({ data: 'blob:1', error: null });
		expect(await t.player.url()).toEqual({ data: 'blob:1', error: null });
		expect(t.loads()).toBe(1);
		t.player.release();
		expect(t.revoked).toEqual(['blob:1']);
		expect(await t.player.url()).toBeNull();
	});

	it('gone while its audio is read: makes no URL at all', async () => {
		const t = setup();
		const pending = t.player.url();
		t.player.release();
		t.finish();
		expect(await pending).toBeNull();
		expect(t.made).toEqual([]);
	});

	it('a read that fails is reported, and the next click tries again', async () => {
		let calls = 0;
		const player = new LazyPlayback<string>(
			async () => (++calls === 1 ? { data: null, error: 'no file' } : { data: new Blob(['x']), error: null }),
			{
				create: () => 'blob:ok',
				revoke: () => {}
			}
		);
		expect(await player.url()).toEqual({ data: null, error: 'no file' });
		expect(await player.url()).toEqual({ data: 'blob:ok', error: null });
	});
});
