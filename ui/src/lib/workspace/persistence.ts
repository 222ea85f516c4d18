import * as Y from 'yjs';
import { IndexeddbPersistence } from 'y-indexeddb';
import * as idb from 'lib0/indexeddb';

export type Persistence = {
	/** Settles once the stored state is applied, or (with a warning) when storage cannot open. */
	whenLoaded: Promise<void>;
	/** Stops persisting and deletes the database. */
	clearLocal(): Promise<void>;
	destroy(): Promise<void>;
	/** The underlying persistence once it runs (null while opening or when storage failed). */
	readonly provider: IndexeddbPersistence | null;
};

function openStores(name: string): Promise<IDBDatabase> {
	if (typeof indexedDB === 'undefined') return Promise.reject(new Error('IndexedDB is not available'));
	return idb.openDB(name, (db) => idb.createStores(db, [['updates', { autoIncrement: true }], ['custom']]));
}

/**
 * Keeps the replica in the web view's IndexedDB: an append-only log of updates, compacted into
 * one full-state update once 500 are stored and writes pause for a second.
 *
 * A window whose storage cannot be opened (private mode, a broken profile) still starts: the
 * replica works in memory and `whenLoaded` settles after a warning, instead of holding up
 * start-up forever.
 */
export function persistDocument(
	name: string,
	doc: Y.Doc,
	warn: (message: string, error: unknown) => void = (m, e) => console.warn(m, e)
): Persistence {
	let provider: IndexeddbPersistence | null = null;
	let destroyed = false;

	const whenLoaded = openStores(name).then(
		async (probe) => {
			probe.close();
			if (destroyed) return;
			provider = new IndexeddbPersistence(name, doc);
			await provider.whenSynced;
		},
		(error) => {
			warn('[workspace] IndexedDB could not be opened; this window keeps its data in memory only:', error);
		}
	);

	return {
		whenLoaded,
		get provider() {
			return provider;
		},
		async clearLocal() {
			destroyed = true;
			await whenLoaded;
			if (provider) await provider.clearData();
			else if (typeof indexedDB !== 'undefined') await idb.deleteDB(name).catch(() => {});
		},
		async destroy() {
			destroyed = true;
			if (provider) await provider.destroy();
		}
	};
}
