/** A Storage for tests; `failWrites` makes every write throw like a full quota. */
export class MemoryStorage implements Storage {
	#data = new Map<string, string>();
	failWrites = false;
	get length() {
		return this.#data.size;
	}
	clear() {
		this.#data.clear();
	}
	getItem(key: string) {
		return this.#data.has(key) ? (this.#data.get(key) as string) : null;
	}
	key(index: number) {
		return [...this.#data.keys()][index] ?? null;
	}
	removeItem(key: string) {
		this.#data.delete(key);
	}
	setItem(key: string, value: string) {
		if (this.failWrites) throw new Error('QuotaExceededError: storage is full');
		this.#data.set(key, String(value));
	}
}
