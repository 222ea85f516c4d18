import * as Y from 'yjs';

/** One element of a keyed array: the value of `key` as written at logical time `ts`. */
export type LwwEntry<T> = { key: string; val: T; ts: number };

export type LwwChange<T> = { action: 'add'; newValue: T } | { action: 'update'; newValue: T } | { action: 'delete' };

export type LwwChangeHandler<T> = (changes: Map<string, LwwChange<T>>, origin: unknown) => void;

/**
 * A keyed last-writer-wins map over a shared array. Writes append a new entry; every replica keeps
 * one winner per key (higher `ts`, then the later array position) and removes the losers it sees,
 * so concurrent writers converge without merging values.
 *
 * Writes made inside a transaction are visible to reads at once (pending maps) but reach the
 * change handlers only after the transaction has ended.
 */
export class LwwEntryStore<T> {
	readonly array: Y.Array<LwwEntry<T>>;
	readonly doc: Y.Doc;
	lastTimestamp = 0;

	#settled = new Map<string, LwwEntry<T>>();
	#pendingWrites = new Map<string, { entry: LwwEntry<T>; tr: Y.Transaction }>();
	#pendingDeletes = new Map<string, Y.Transaction>();
	#handlers = new Set<LwwChangeHandler<T>>();
	// Our own loser clean-ups carry this origin so the observer does not process them again.
	readonly #cleanupOrigin = Symbol('lww-cleanup');
	readonly #observer: (event: Y.YArrayEvent<LwwEntry<T>>, tr: Y.Transaction) => void;
	readonly #now: () => number;

	constructor(array: Y.Array<LwwEntry<T>>, options: { now?: () => number } = {}) {
		this.array = array;
		this.doc = array.doc as Y.Doc;
		this.#now = options.now ?? Date.now;

		const winners = new Map<string, number>();
		const losers: number[] = [];
		const items = array.toArray();
		items.forEach((entry, index) => {
			this.#see(entry);
			const current = winners.get(entry.key);
			if (current === undefined) winners.set(entry.key, index);
			else if (entry.ts >= items[current].ts) {
				losers.push(current);
				winners.set(entry.key, index);
			} else losers.push(index);
		});
		for (const [key, index] of winners) this.#settled.set(key, items[index]);
		if (losers.length > 0) this.#deletePositions(losers);

		this.#observer = (event, tr) => this.#onChange(event, tr);
		array.observe(this.#observer);
	}

	dispose(): void {
		this.array.unobserve(this.#observer);
		this.#handlers.clear();
	}

	onChange(handler: LwwChangeHandler<T>): () => void {
		this.#handlers.add(handler);
		return () => this.#handlers.delete(handler);
	}

	#see(entry: LwwEntry<T>): void {
		if (typeof entry?.ts === 'number' && entry.ts > this.lastTimestamp) this.lastTimestamp = entry.ts;
	}

	#timestamp(): number {
		const now = this.#now();
		this.lastTimestamp = now > this.lastTimestamp ? now : this.lastTimestamp + 1;
		return this.lastTimestamp;
	}

	#firstIndexOf(key: string): number {
		const items = this.array.toArray();
		for (let i = 0; i < items.length; i++) if (items[i].key === key) return i;
		return -1;
	}

	set(key: string, val: T): void {
		this.doc.transact((tr) => {
			const entry: LwwEntry<T> = { key, val, ts: this.#timestamp() };
			this.#pendingWrites.set(key, { entry, tr });
			this.#pendingDeletes.delete(key);
			if (this.#settled.has(key)) {
				const index = this.#firstIndexOf(key);
				if (index >= 0) this.array.delete(index, 1);
			}
			this.array.push([entry]);
		});
	}

	bulkSet(entries: { key: string; val: T }[]): void {
		if (entries.length === 0) return;
		this.doc.transact((tr) => {
			const fresh = entries.map(({ key, val }) => {
				const entry: LwwEntry<T> = { key, val, ts: this.#timestamp() };
				this.#pendingWrites.set(key, { entry, tr });
				this.#pendingDeletes.delete(key);
				return entry;
			});
			this.array.push(fresh);
		});
	}

	delete(key: string): void {
		if (this.#pendingDeletes.has(key)) return;
		if (!this.#settled.has(key) && !this.#pendingWrites.has(key)) return;
		this.doc.transact((tr) => {
			this.#pendingWrites.delete(key);
			this.#pendingDeletes.set(key, tr);
			const index = this.#firstIndexOf(key);
			if (index >= 0) this.array.delete(index, 1);
		});
	}

	bulkDelete(keys: Iterable<string>): void {
		const wanted = new Set(keys);
		if (wanted.size === 0) return;
		this.doc.transact((tr) => {
			const positions: number[] = [];
			const found = new Set<string>();
			this.array.toArray().forEach((entry, index) => {
				if (wanted.has(entry.key)) {
					positions.push(index);
					found.add(entry.key);
				}
			});
			// Only keys that are there: a deletion that changes nothing is never observed, so a
			// mark on an absent key would hide later writes of it from other windows for good.
			for (const key of found) {
				this.#pendingWrites.delete(key);
				this.#pendingDeletes.set(key, tr);
			}
			positions.sort((a, b) => b - a);
			for (const p of positions) this.array.delete(p, 1);
		});
	}

	get(key: string): T | undefined {
		if (this.#pendingDeletes.has(key)) return undefined;
		const pending = this.#pendingWrites.get(key);
		if (pending) return pending.entry.val;
		return this.#settled.get(key)?.val;
	}

	has(key: string): boolean {
		if (this.#pendingDeletes.has(key)) return false;
		return this.#pendingWrites.has(key) || this.#settled.has(key);
	}

	/** Pending writes first, then the settled entries untouched by the current transaction. */
	entries(): [string, T][] {
		const out: [string, T][] = [];
		for (const [key, { entry }] of this.#pendingWrites) out.push([key, entry.val]);
		for (const [key, entry] of this.#settled) {
			if (this.#pendingWrites.has(key) || this.#pendingDeletes.has(key)) continue;
			out.push([key, entry.val]);
		}
		return out;
	}

	/** The settled value of `key`, ignoring the current transaction. */
	settledValue(key: string): T | undefined {
		return this.#settled.get(key)?.val;
	}

	#deletePositions(positions: number[]): void {
		const sorted = [...new Set(positions)].sort((a, b) => b - a);
		this.doc.transact(() => {
			for (const p of sorted) this.array.delete(p, 1);
		}, this.#cleanupOrigin);
	}

	#onChange(event: Y.YArrayEvent<LwwEntry<T>>, tr: Y.Transaction): void {
		if (tr.origin === this.#cleanupOrigin) return;
		const changes = new Map<string, LwwChange<T>>();
		const deletedKeys = new Set<string>();

		const added: LwwEntry<T>[] = [];
		for (const item of event.changes.added) {
			for (const entry of item.content.getContent() as LwwEntry<T>[]) added.push(entry);
		}
		for (const entry of added) this.#see(entry);

		for (const item of event.changes.deleted) {
			for (const entry of item.content.getContent() as LwwEntry<T>[]) {
				if (!entry || typeof entry.key !== 'string') continue;
				deletedKeys.add(entry.key);
				if (this.#pendingDeletes.get(entry.key) !== undefined) this.#pendingDeletes.delete(entry.key);
				if (this.#settled.get(entry.key) === entry) {
					this.#settled.delete(entry.key);
					changes.set(entry.key, { action: 'delete' });
				}
			}
		}

		const fresh = this.array.toArray();
		let positionOf: (entry: LwwEntry<T>) => number;
		if (added.length <= 4) {
			positionOf = (entry) => fresh.indexOf(entry);
		} else {
			const map = new Map<LwwEntry<T>, number>();
			fresh.forEach((entry, index) => map.set(entry, index));
			positionOf = (entry) => map.get(entry) ?? -1;
		}

		// Settle the added entries in array order so ties go to the later position.
		const ordered = added
			.map((entry) => ({ entry, position: positionOf(entry) }))
			.filter((a) => a.position >= 0)
			.sort((a, b) => a.position - b.position);
		const doomed: number[] = [];
		for (const { entry, position } of ordered) {
			const pending = this.#pendingWrites.get(entry.key);
			const isOwnPending = pending?.entry === entry;
			if (isOwnPending) this.#pendingWrites.delete(entry.key);
			const winner = this.#settled.get(entry.key);
			if (winner) {
				const winnerPosition = positionOf(winner);
				const wins = entry.ts > winner.ts || (entry.ts === winner.ts && position > winnerPosition);
				if (wins) {
					const first = changes.get(entry.key)?.action === 'add';
					changes.set(entry.key, { action: first ? 'add' : 'update', newValue: entry.val });
					this.#settled.set(entry.key, entry);
					if (winnerPosition >= 0) doomed.push(winnerPosition);
				} else {
					doomed.push(position);
				}
				continue;
			}
			if (tr.local && deletedKeys.has(entry.key) && !isOwnPending) {
				doomed.push(position);
				continue;
			}
			this.#settled.set(entry.key, entry);
			const before = changes.get(entry.key);
			changes.set(entry.key, {
				action: before?.action === 'delete' ? 'update' : 'add',
				newValue: entry.val
			});
		}

		// Whatever this transaction left pending has now been observed (a write deleted again in
		// the same transaction never shows up as added or deleted).
		for (const [key, p] of this.#pendingWrites) if (p.tr === tr) this.#pendingWrites.delete(key);
		for (const [key, t] of this.#pendingDeletes) if (t === tr) this.#pendingDeletes.delete(key);

		if (doomed.length > 0) this.#deletePositions(doomed);

		if (changes.size === 0) return;
		for (const [key, change] of changes) {
			if (change.action !== 'delete') {
				const current = this.#settled.get(key);
				if (current) change.newValue = current.val;
			}
		}
		for (const handler of [...this.#handlers]) handler(changes, tr.origin);
	}
}
