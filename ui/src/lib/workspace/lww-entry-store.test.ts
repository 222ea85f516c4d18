import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { LwwEntryStore, type LwwChange, type LwwEntry } from './lww-entry-store';

function makeStore(now = () => 1000, seed?: LwwEntry<string>[]) {
	const doc = new Y.Doc({ gc: false });
	const array = doc.getArray<LwwEntry<string>>('kv');
	if (seed) array.push(seed);
	const store = new LwwEntryStore<string>(array, { now });
	const seen: Map<string, LwwChange<string>>[] = [];
	store.onChange((c) => seen.push(new Map(c)));
	return { doc, array, store, seen };
}

const keysOf = (array: Y.Array<LwwEntry<string>>) => array.toArray().map((e) => `${e.key}=${e.val}@${e.ts}`);

/** Connects two docs both ways, as two windows would be. */
function link(a: Y.Doc, b: Y.Doc) {
	a.on('update', (u: Uint8Array, origin: unknown) => origin !== b && Y.applyUpdate(b, u, a));
	b.on('update', (u: Uint8Array, origin: unknown) => origin !== a && Y.applyUpdate(a, u, b));
}

describe('LwwEntryStore clock', () => {
	it('stamps strictly increasing times, never below an entry it has seen', () => {
		const { store, array } = makeStore(() => 500, [{ key: 'x', val: 'old', ts: 9000 }]);
		store.set('a', '1');
		store.set('b', '2');
		expect(array.toArray().map((e) => e.ts)).toEqual([9000, 9001, 9002]);
		// A remote entry far ahead raises the clock too.
		array.doc!.transact(() => array.push([{ key: 'r', val: 'r', ts: 20000 }]), 'remote');
		store.set('a', '3');
		expect(store.lastTimestamp).toBe(20001);
		expect(store.get('a')).toBe('3');
	});

	it('uses the wall clock when it is ahead', () => {
		let t = 100;
		const { store, array } = makeStore(() => t);
		store.set('a', '1');
		t = 50; // clock went backwards
		store.set('b', '2');
		t = 400;
		store.set('c', '3');
		expect(array.toArray().map((e) => e.ts)).toEqual([100, 101, 400]);
	});
});

describe('LwwEntryStore ties and losers', () => {
	it('at construction the later of two equal timestamps wins and the loser is deleted', () => {
		const { store, array } = makeStore(undefined, [
			{ key: 'k', val: 'first', ts: 5 },
			{ key: 'k', val: 'second', ts: 5 },
			{ key: 'k', val: 'older', ts: 4 }
		]);
		expect(store.get('k')).toBe('second');
		expect(keysOf(array)).toEqual(['k=second@5']);
	});

	it('after a change an equal timestamp at a later position wins; a lower one loses', () => {
		const { store, array, seen } = makeStore(() => 7);
		store.set('k', 'mine'); // ts 7
		array.doc!.transact(() => array.push([{ key: 'k', val: 'theirs', ts: 7 }]), 'remote');
		expect(store.get('k')).toBe('theirs');
		array.doc!.transact(() => array.push([{ key: 'k', val: 'stale', ts: 3 }]), 'remote');
		expect(store.get('k')).toBe('theirs');
		expect(keysOf(array)).toEqual(['k=theirs@7']);
		expect(seen.map((m) => m.get('k')?.action)).toEqual(['add', 'update']);
	});

	it('two replicas writing the same key concurrently converge on one entry', () => {
		const a = makeStore(() => 10);
		const b = makeStore(() => 10);
		a.store.set('k', 'from-a');
		b.store.set('k', 'from-b');
		link(a.doc, b.doc);
		Y.applyUpdate(b.doc, Y.encodeStateAsUpdate(a.doc), a.doc);
		Y.applyUpdate(a.doc, Y.encodeStateAsUpdate(b.doc), b.doc);
		expect(a.store.get('k')).toBe(b.store.get('k'));
		expect(a.array.length).toBe(1);
		expect(keysOf(a.array)).toEqual(keysOf(b.array));
		// The next write in either replica wins over both.
		b.store.set('k', 'next');
		expect(a.store.get('k')).toBe('next');
		expect(a.array.length).toBe(1);
	});
});

describe('LwwEntryStore transactions', () => {
	it('reads inside a transaction see pending writes and deletions; handlers run once after', () => {
		const { store, doc, seen } = makeStore(() => 1, [{ key: 'gone', val: 'x', ts: 1 }]);
		doc.transact(() => {
			store.set('a', '1');
			expect(store.get('a')).toBe('1');
			expect(store.has('a')).toBe(true);
			store.delete('gone');
			expect(store.get('gone')).toBeUndefined();
			expect(store.has('gone')).toBe(false);
			expect(store.entries()).toEqual([['a', '1']]);
			expect(seen).toHaveLength(0);
		});
		expect(seen).toHaveLength(1);
		expect(Object.fromEntries(seen[0])).toEqual({
			a: { action: 'add', newValue: '1' },
			gone: { action: 'delete' }
		});
	});

	it.each([
		['delete then set', (s: LwwEntryStore<string>) => (s.delete('k'), s.set('k', 'new')), 'new'],
		['set then delete', (s: LwwEntryStore<string>) => (s.set('k', 'new'), s.delete('k')), undefined],
		['set twice', (s: LwwEntryStore<string>) => (s.set('k', 'a'), s.set('k', 'b')), 'b'],
		['set, delete, set', (s: LwwEntryStore<string>) => (s.set('k', 'a'), s.delete('k'), s.set('k', 'c')), 'c']
	])('%s of an existing key in one transaction', (_name, ops, expected) => {
		const { store, doc, array } = makeStore(() => 2, [{ key: 'k', val: 'old', ts: 1 }]);
		doc.transact(() => ops(store));
		expect(store.get('k')).toBe(expected);
		expect(store.has('k')).toBe(expected !== undefined);
		expect(
			array
				.toArray()
				.filter((e) => e.key === 'k')
				.map((e) => e.val)
		).toEqual(expected === undefined ? [] : [expected]);
		// Nothing is left pending: a later remote write is visible.
		doc.transact(() => array.push([{ key: 'k', val: 'remote', ts: 99 }]), 'remote');
		expect(store.get('k')).toBe('remote');
	});

	it('bulkSet over existing keys leaves one entry per key; bulkDelete removes duplicates too', () => {
		const { store, array } = makeStore(
			() => 3,
			[
				{ key: 'a', val: 'a0', ts: 1 },
				{ key: 'b', val: 'b0', ts: 1 }
			]
		);
		store.bulkSet([
			{ key: 'a', val: 'a1' },
			{ key: 'b', val: 'b1' },
			{ key: 'c', val: 'c1' },
			{ key: 'd', val: 'd1' },
			{ key: 'e', val: 'e1' }
		]);
		expect(
			array
				.toArray()
				.map((e) => e.key)
				.sort()
		).toEqual(['a', 'b', 'c', 'd', 'e']);
		expect(store.get('a')).toBe('a1');
		array.doc!.transact(() => array.push([{ key: 'c', val: 'dup', ts: 1 }]), 'remote');
		store.bulkDelete(['c', 'a', 'missing']);
		expect(
			array
				.toArray()
				.map((e) => e.key)
				.sort()
		).toEqual(['b', 'd', 'e']);
		expect(store.has('c')).toBe(false);
		// Deleting only keys that are not there changes nothing, so nothing may stay pending:
		// a later write of such a key from another window must show.
		store.bulkDelete(['nowhere']);
		array.doc!.transact(() => array.push([{ key: 'nowhere', val: 'remote', ts: 50 }]), 'remote');
		expect(store.get('nowhere')).toBe('remote');
		expect(store.entries().map(([k]) => k)).toContain('nowhere');
	});
});
