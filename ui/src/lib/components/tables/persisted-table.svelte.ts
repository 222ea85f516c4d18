import { untrack } from 'svelte';
import {
	columnVisibilityFeature,
	createPaginatedRowModel,
	createSortedRowModel,
	createTable,
	rowPaginationFeature,
	rowSelectionFeature,
	rowSortingFeature,
	sortFn_alphanumeric,
	sortFn_basic,
	sortFn_text,
	tableFeatures,
	type ColumnDef,
	type PaginationState,
	type RowData,
	type RowSelectionState,
	type Updater
} from '@tanstack/svelte-table';
import { applyUpdater, type FlagState, type SortingState, type TableStateStore } from './table-state';

// The table keeps only selected ids; a stored `false` (written by hand or by an older form) is no selection.
const selectedOnly = (flags: FlagState): RowSelectionState =>
	Object.fromEntries(
		Object.entries(flags)
			.filter(([, on]) => on)
			.map(([id]) => [id, true] as const)
	);

export const tableFeatureSet = tableFeatures({
	rowSortingFeature,
	sortedRowModel: createSortedRowModel(),
	sortFns: { alphanumeric: sortFn_alphanumeric, text: sortFn_text, basic: sortFn_basic },
	columnVisibilityFeature,
	rowSelectionFeature,
	rowPaginationFeature,
	paginatedRowModel: createPaginatedRowModel()
});
export type TableFeatureSet = typeof tableFeatureSet;
export type TableColumn<Row extends RowData> = ColumnDef<TableFeatureSet, Row, unknown>;

/**
 * A table over rows keyed by `id` whose sorting, column visibility and selection live in `state`
 * (local storage); the page, ten rows at a time, lives only in memory.
 */
export function createPersistedTable<Row extends { id: string }>(options: {
	columns: TableColumn<Row>[];
	rows: () => Row[];
	state: TableStateStore;
	/** Back to the first page whenever this changes (the filter text). */
	firstPageOn?: () => unknown;
}) {
	const { state } = options;
	let pagination = $state<PaginationState>({ pageIndex: 0, pageSize: 10 });
	// The rows are recomputed on every change of any recording, so the table's own reset would
	// jump back to the first page each time; the page moves only with the filter, or when
	// deletions leave it past the end.
	$effect.pre(() => {
		options.firstPageOn?.();
		pagination = { ...untrack(() => pagination), pageIndex: 0 };
	});
	$effect.pre(() => {
		const pages = Math.max(1, Math.ceil(options.rows().length / pagination.pageSize));
		if (pagination.pageIndex >= pages) pagination = { ...pagination, pageIndex: pages - 1 };
	});
	return createTable<TableFeatureSet, Row>({
		autoResetPageIndex: false,
		features: tableFeatureSet,
		columns: options.columns,
		get data() {
			return options.rows();
		},
		getRowId: (row: Row) => row.id,
		enableSortingRemoval: false,
		state: {
			get sorting() {
				return state.get('sorting');
			},
			get columnVisibility() {
				return state.get('column-visibility');
			},
			get rowSelection() {
				return selectedOnly(state.get('row-selection'));
			},
			get pagination() {
				return pagination;
			}
		},
		onSortingChange: (u: Updater<SortingState>) => state.set('sorting', applyUpdater(u, state.get('sorting'))),
		onColumnVisibilityChange: (u: Updater<FlagState>) =>
			state.set('column-visibility', applyUpdater(u, state.get('column-visibility'))),
		onRowSelectionChange: (u: Updater<RowSelectionState>) =>
			state.set('row-selection', applyUpdater(u, selectedOnly(state.get('row-selection')))),
		onPaginationChange: (u: Updater<PaginationState>) => (pagination = applyUpdater(u, pagination))
	});
}
