import type { Recording } from '$lib/workspace/schemas';
import { createTableStateStore } from '$lib/components/tables/table-state';

export const RECORDINGS_TABLE_PREFIX = 'corvane-recordings-data-table-';

/** Newest first, with the two bookkeeping columns out of the way. */
export const RECORDINGS_TABLE_DEFAULTS = {
	sorting: [{ id: 'recordedAt', desc: true }],
	columnVisibility: { id: false, updatedAt: false }
};

export const createRecordingsTableState = (storage?: Storage) =>
	createTableStateStore(RECORDINGS_TABLE_PREFIX, RECORDINGS_TABLE_DEFAULTS, storage);

/** The rows whose title or transcript holds the filter text, ignoring case. */
export function filterRecordings(rows: Recording[], filter: string): Recording[] {
	const needle = filter.trim().toLocaleLowerCase();
	if (!needle) return rows;
	return rows.filter(
		(r) => r.title.toLocaleLowerCase().includes(needle) || r.transcript.toLocaleLowerCase().includes(needle)
	);
}

const longDate = new Intl.DateTimeFormat(undefined, { dateStyle: 'long', timeStyle: 'short' });

/** A stored time as a localised long date and time; text that is not a date stays as stored. */
export function formatRecordedTime(value: string): string {
	const ms = Date.parse(value);
	return Number.isNaN(ms) ? value : longDate.format(ms);
}
