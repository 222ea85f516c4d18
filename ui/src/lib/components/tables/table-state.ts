import { z } from 'zod';
import { createPersistedMap } from '$lib/storage/persisted-map.svelte';
import { defineEntry } from '$lib/storage/define-entry';

export type SortingState = { id: string; desc: boolean }[];
export type FlagState = Record<string, boolean>;

const Sorting: z.ZodType<SortingState> = z.array(z.object({ id: z.string(), desc: z.boolean() }));
const Flags: z.ZodType<FlagState> = z.record(z.string(), z.boolean());

/**
 * A table's sorting, column visibility and row selection in local storage under
 * `<prefix>sorting`, `<prefix>column-visibility` and `<prefix>row-selection`. Each is checked on
 * read; a stored value of the wrong shape reads as its default instead of breaking the page.
 */
export function createTableStateStore(
	prefix: string,
	defaults: { sorting: SortingState; columnVisibility?: FlagState },
	storage?: Storage
) {
	return createPersistedMap({
		prefix,
		storage,
		definitions: {
			sorting: defineEntry(Sorting, defaults.sorting),
			'column-visibility': defineEntry(Flags, defaults.columnVisibility ?? {}),
			'row-selection': defineEntry(Flags, {})
		}
	});
}
export type TableStateStore = ReturnType<typeof createTableStateStore>;

/** Applies a table updater (a value or a function of the previous value). */
export const applyUpdater = <T>(updater: T | ((previous: T) => T), previous: T): T =>
	typeof updater === 'function' ? (updater as (previous: T) => T)(previous) : updater;
