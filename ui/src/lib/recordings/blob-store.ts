import { defineErrors, extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';

export const BlobErr = defineErrors<{ ReadFailed: { cause: unknown }; WriteFailed: { cause: unknown } }>([
	'ReadFailed',
	'WriteFailed'
]);
export type BlobError = Readonly<{ name: 'ReadFailed' | 'WriteFailed'; message: string; cause: unknown }>;

export const readFailed = (cause: unknown) =>
	BlobErr.ReadFailed({ message: `Failed to read from blob store: ${extractErrorMessage(cause)}`, cause });
export const writeFailed = (cause: unknown) =>
	BlobErr.WriteFailed({ message: `Failed to write to blob store: ${extractErrorMessage(cause)}`, cause });

/** Where the recordings' audio lives. Every operation answers a result and never throws. */
export interface BlobStore {
	save(id: string, blob: Blob): Promise<Result<void, BlobError>>;
	delete(ids: string | string[]): Promise<Result<void, BlobError>>;
	getBlob(id: string): Promise<Result<Blob, BlobError>>;
	/** A URL the web view can play: a blob URL, cached per id until `revokeUrl`. */
	ensurePlaybackUrl(id: string): Promise<Result<string, BlobError>>;
	revokeUrl(id: string): void;
	clear(): Promise<Result<void, BlobError>>;
}

/** Blob URLs per id: the web view cannot play audio from the application's own schemes. */
export function createPlaybackUrls(
	urls: { create: (blob: Blob) => string; revoke: (url: string) => void } = {
		create: (blob) => URL.createObjectURL(blob),
		revoke: (url) => URL.revokeObjectURL(url)
	}
) {
	const cache = new Map<string, string>();
	return {
		async ensure(id: string, load: () => Promise<Blob>): Promise<string> {
			const cached = cache.get(id);
			if (cached) return cached;
			const url = urls.create(await load());
			// Two callers may load at once; the first URL stays, the other is released at once.
			const raced = cache.get(id);
			if (raced) {
				urls.revoke(url);
				return raced;
			}
			cache.set(id, url);
			return url;
		},
		revoke(id: string) {
			const url = cache.get(id);
			if (url === undefined) return;
			cache.delete(id);
			urls.revoke(url);
		}
	};
}

/** The read side shared by the stores: the blob, and its cached playback URL. */
export function blobReads(
	loadBlob: (id: string) => Promise<Blob>,
	playbackUrls: ReturnType<typeof createPlaybackUrls>
): Pick<BlobStore, 'getBlob' | 'ensurePlaybackUrl' | 'revokeUrl'> {
	return {
		async getBlob(id) {
			try {
				return Ok(await loadBlob(id));
			} catch (cause) {
				return readFailed(cause);
			}
		},
		async ensurePlaybackUrl(id) {
			try {
				return Ok(await playbackUrls.ensure(id, () => loadBlob(id)));
			} catch (cause) {
				return readFailed(cause);
			}
		},
		revokeUrl: (id) => playbackUrls.revoke(id)
	};
}

/** Runs a store write, answering nothing or `WriteFailed` with what it threw. */
export async function attemptWrite(op: () => Promise<unknown>): Promise<Result<void, BlobError>> {
	try {
		await op();
		return Ok(undefined);
	} catch (cause) {
		return writeFailed(cause);
	}
}
