import type { Result } from '$lib/result/result';
import { Err, Ok } from '$lib/result/result';
import { extractErrorMessage } from '$lib/result/errors';
import type { SchemaIssue, TableDefinition } from './define-table';
import type { LwwEntryStore } from './lww-entry-store';
import { keepFieldOrder } from './keep-field-order';

export type ValidationFailed = {
	name: 'ValidationFailed';
	message: string;
	id: string;
	issues: SchemaIssue[];
	row: unknown;
};
export type MigrationFailed = { name: 'MigrationFailed'; message: string; id: string; cause: unknown };
export type RowError = ValidationFailed | MigrationFailed;

export type BulkOptions = { chunkSize?: number; onProgress?: (share: number) => void };

const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** One table of the workspace: rows kept whole under their id, validated on every read. */
export class Table<Row extends { id: string }> {
	constructor(
		readonly name: string,
		readonly definition: TableDefinition<Row>,
		private readonly store: LwwEntryStore<unknown>
	) {}

	parse(id: string, value: unknown): Result<Row, RowError> {
		const candidate = typeof value === 'object' && value !== null && !Array.isArray(value) ? { ...value, id } : value;
		const checked = this.definition.validate(candidate);
		if (!checked.ok) {
			return Err({
				name: 'ValidationFailed',
				message: `Row '${id}' failed schema validation: ${checked.issues.map((i) => i.message).join('; ')}`,
				id,
				issues: checked.issues,
				row: value
			});
		}
		try {
			return Ok({ ...this.definition.migrate(keepFieldOrder(candidate, checked.value)), id });
		} catch (cause) {
			return Err({
				name: 'MigrationFailed',
				message: `Row '${id}' could not be migrated: ${extractErrorMessage(cause)}`,
				id,
				cause
			});
		}
	}

	get(id: string): Result<Row | null, RowError> {
		if (!this.store.has(id)) return Ok(null);
		return this.parse(id, this.store.get(id));
	}

	getAll(): Result<Row, RowError>[] {
		return this.store.entries().map(([id, value]) => this.parse(id, value));
	}

	getAllValid(): Row[] {
		const rows: Row[] = [];
		for (const r of this.getAll()) if (r.error === null) rows.push(r.data);
		return rows;
	}

	getAllInvalid(): RowError[] {
		const errors: RowError[] = [];
		for (const r of this.getAll()) if (r.error !== null) errors.push(r.error);
		return errors;
	}

	filter(predicate: (row: Row) => boolean): Row[] {
		return this.getAllValid().filter(predicate);
	}

	find(predicate: (row: Row) => boolean): Row | undefined {
		return this.getAllValid().find(predicate);
	}

	has(id: string): boolean {
		return this.store.has(id);
	}

	count(): number {
		return this.store.entries().length;
	}

	/** Writes are not validated: a wrong row is stored and later read back as invalid. */
	set(row: Row): void {
		this.store.set(row.id, row);
	}

	update(id: string, partial: Partial<Row>): Result<Row | null, RowError> {
		const current = this.get(id);
		if (current.error !== null || current.data === null) return current;
		const merged = this.parse(id, { ...current.data, ...partial, id });
		if (merged.error !== null) return merged;
		this.store.set(id, merged.data);
		return merged;
	}

	delete(id: string): void {
		this.store.delete(id);
	}

	async bulkSet(rows: Row[], { chunkSize = 1000, onProgress }: BulkOptions = {}): Promise<void> {
		await this.#chunked(rows, chunkSize, onProgress, (chunk) =>
			this.store.bulkSet(chunk.map((row) => ({ key: row.id, val: row })))
		);
	}

	async bulkDelete(ids: string[], { chunkSize = 2500, onProgress }: BulkOptions = {}): Promise<void> {
		await this.#chunked(ids, chunkSize, onProgress, (chunk) => this.store.bulkDelete(chunk));
	}

	async #chunked<T>(
		items: T[],
		chunkSize: number,
		onProgress: ((share: number) => void) | undefined,
		write: (chunk: T[]) => void
	): Promise<void> {
		const size = Math.max(1, Math.floor(chunkSize));
		for (let start = 0; start < items.length; start += size) {
			write(items.slice(start, start + size));
			onProgress?.(Math.min(1, (start + size) / items.length));
			await yieldToEventLoop();
		}
	}

	clear(): void {
		this.store.bulkDelete(this.store.entries().map(([id]) => id));
	}

	observe(callback: (changedIds: Set<string>, origin: unknown) => void): () => void {
		return this.store.onChange((changes, origin) => callback(new Set(changes.keys()), origin));
	}
}
