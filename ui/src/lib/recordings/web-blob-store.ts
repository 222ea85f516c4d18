import { attemptWrite, blobReads, createPlaybackUrls, type BlobStore } from './blob-store';

const DB_NAME = 'RecordingDB';
// The schema version 0.6 of the database's first writer, as IndexedDB numbers it.
const DB_VERSION = 6;
const STORE = 'recordings';

type StoredRecording = { id: string; serializedAudio?: { arrayBuffer: ArrayBuffer; blobType: string } };

const request = <T>(r: IDBRequest<T>) =>
	new Promise<T>((resolve, reject) => {
		r.onsuccess = () => resolve(r.result);
		r.onerror = () => reject(r.error);
	});

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const open = factory.open(DB_NAME, DB_VERSION);
		open.onupgradeneeded = () => {
			const db = open.result;
			const stores: [string, string[]][] = [
				[STORE, ['timestamp', 'createdAt', 'updatedAt']],
				['transformations', ['createdAt', 'updatedAt']],
				['transformationRuns', ['transformationId', 'recordingId', 'startedAt']]
			];
			for (const [name, indexes] of stores) {
				if (db.objectStoreNames.contains(name)) continue;
				const store = db.createObjectStore(name, { keyPath: 'id' });
				for (const index of indexes) store.createIndex(index, index);
			}
		};
		open.onsuccess = () => resolve(open.result);
		open.onerror = () => {
			// A database already at a later version is still readable as it stands.
			if (open.error?.name !== 'VersionError') return reject(open.error);
			const current = factory.open(DB_NAME);
			current.onsuccess = () => resolve(current.result);
			current.onerror = () => reject(current.error);
		};
	});
}

/** The browser database older versions kept audio in; the desktop build only reads and deletes. */
export function createBlobStoreWeb(factory: () => IDBFactory = () => indexedDB): BlobStore {
	let db: Promise<IDBDatabase> | null = null;
	const store = async (mode: IDBTransactionMode) => {
		const database = await (db ??= openDatabase(factory()).catch((e) => {
			db = null;
			throw e;
		}));
		if (!database.objectStoreNames.contains(STORE)) throw new Error(`${DB_NAME} has no ${STORE} store`);
		return database.transaction(STORE, mode).objectStore(STORE);
	};
	const playbackUrls = createPlaybackUrls();
	const loadBlob = async (id: string) => {
		const record = await request<StoredRecording | undefined>((await store('readonly')).get(id));
		if (!record) throw new Error(`Blob ${id} not found`);
		if (!record.serializedAudio) throw new Error(`No blob data found for ${id}`);
		return new Blob([record.serializedAudio.arrayBuffer], { type: record.serializedAudio.blobType });
	};

	return {
		save: (id, blob) =>
			attemptWrite(async () => {
				const serializedAudio = { arrayBuffer: await blob.arrayBuffer(), blobType: blob.type };
				await request((await store('readwrite')).put({ id, serializedAudio }));
			}),
		delete: (ids) =>
			attemptWrite(async () => {
				const s = await store('readwrite');
				await Promise.all((Array.isArray(ids) ? ids : [ids]).map((id) => request(s.delete(id))));
			}),
		...blobReads(loadBlob, playbackUrls),
		clear: () =>
			attemptWrite(async () => {
				await request((await store('readwrite')).clear());
			})
	};
}
