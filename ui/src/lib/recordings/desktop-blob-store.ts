import { Ok, type Result } from '$lib/result/result';
import { readFailed, writeFailed, type BlobError, type BlobStore } from './blob-store';

/**
 * The files first, the legacy database as a read fallback: audio recorded by older versions
 * still plays, and deleting removes it from both places.
 */
export function createBlobStoreDesktop(files: BlobStore, legacy: BlobStore): BlobStore {
	const both = async (op: (s: BlobStore) => ReturnType<BlobStore['clear']>) => {
		const [f, l] = await Promise.all([op(files), op(legacy)]);
		return f.error !== null && l.error !== null ? writeFailed(f.error) : Ok(undefined);
	};
	const firstOf = async <T>(op: (s: BlobStore) => Promise<Result<T, BlobError>>): Promise<Result<T, BlobError>> => {
		const f = await op(files);
		if (f.error === null) return f;
		const l = await op(legacy);
		return l.error === null ? l : readFailed(f.error);
	};
	return {
		save: (id, blob) => files.save(id, blob),
		delete: (ids) => both((s) => s.delete(ids)),
		clear: () => both((s) => s.clear()),
		getBlob: (id) => firstOf((s) => s.getBlob(id)),
		ensurePlaybackUrl: (id) => firstOf((s) => s.ensurePlaybackUrl(id)),
		revokeUrl(id) {
			files.revokeUrl(id);
			legacy.revokeUrl(id);
		}
	};
}
