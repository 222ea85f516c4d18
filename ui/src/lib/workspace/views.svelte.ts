import { SvelteMap } from 'svelte/reactivity';
import type { Table, BulkOptions } from './table';
import type { Tables } from './create-workspace';
import type { Recording, Transformation, TransformationRun, TransformationStep } from './schemas';

/** A reactive map of a table's valid rows that follows every change after its transaction ends. */
class TableView<Row extends { id: string }> {
	readonly map = new SvelteMap<string, Row>();
	readonly #stop: () => void;

	constructor(protected readonly table: Table<Row>) {
		for (const row of table.getAllValid()) this.map.set(row.id, row);
		this.#stop = table.observe((ids) => {
			for (const id of ids) {
				const r = table.get(id);
				if (r.error === null && r.data !== null) this.map.set(id, r.data);
				else this.map.delete(id);
			}
		});
	}

	get all(): Row[] {
		return [...this.map.values()];
	}
	get(id: string): Row | undefined {
		return this.map.get(id);
	}
	get count(): number {
		return this.map.size;
	}
	update(id: string, partial: Partial<Row>) {
		return this.table.update(id, partial);
	}
	delete(id: string): void {
		this.table.delete(id);
	}
	destroy(): void {
		this.#stop();
	}
}

const newestFirst = (a: string, b: string) => Date.parse(b) - Date.parse(a);
const collator = new Intl.Collator();

export class RecordingsView extends TableView<Recording> {
	get sorted(): Recording[] {
		return this.all.sort((a, b) => newestFirst(a.recordedAt, b.recordedAt));
	}
	set(row: Omit<Recording, '_v'>): void {
		this.table.set({ ...row, _v: 2 } as Recording);
	}
	bulkDelete(ids: string[], options?: BulkOptions): Promise<void> {
		return this.table.bulkDelete(ids, options);
	}
}

export class TransformationsView extends TableView<Transformation> {
	get sorted(): Transformation[] {
		return this.all.sort((a, b) => collator.compare(a.title, b.title));
	}
	set(row: Transformation): void {
		this.table.set(row);
	}
}

export class TransformationStepsView extends TableView<TransformationStep> {
	getByTransformationId(id: string): TransformationStep[] {
		return this.all.filter((s) => s.transformationId === id).sort((a, b) => a.order - b.order);
	}
	set(row: TransformationStep): void {
		this.table.set(row);
	}
	deleteByTransformationId(id: string): void {
		for (const step of this.all) if (step.transformationId === id) this.table.delete(step.id);
	}
}

export class TransformationRunsView extends TableView<TransformationRun> {
	getByTransformationId(id: string): TransformationRun[] {
		return this.all.filter((r) => r.transformationId === id).sort((a, b) => newestFirst(a.startedAt, b.startedAt));
	}
	getByRecordingId(id: string): TransformationRun[] {
		return this.all.filter((r) => r.recordingId === id).sort((a, b) => newestFirst(a.startedAt, b.startedAt));
	}
	getLatestByRecordingId(id: string): TransformationRun | undefined {
		return this.getByRecordingId(id)[0];
	}
	set(row: Omit<TransformationRun, '_v'>): void {
		this.table.set({ ...row, _v: 1 } as TransformationRun);
	}
}

export function createViews(tables: Tables) {
	return {
		recordings: new RecordingsView(tables.recordings),
		transformations: new TransformationsView(tables.transformations),
		transformationSteps: new TransformationStepsView(tables.transformationSteps),
		transformationRuns: new TransformationRunsView(tables.transformationRuns)
	};
}
