import { convertFileSrc } from '$lib/bridge';
import { Ok, type Result } from '$lib/result/result';
import { readFailed, type BlobError, type BlobStore } from './blob-store';
import { openBlobSource, openRangeSource, type OpenedSource } from './byte-source';
import { openTrack, type DecodedAudio, type Track } from './take-track';

/** Bytes read to open a take: its header and about a second of a 16 kHz float take. */
export const HEAD_BYTES = 64 * 1024;

export type TakeOpenerDeps = {
	/** The path of a recording's audio file (desktop form); null where there are no files. */
	locate: ((id: string) => Promise<string>) | null;
	/** The store read when there is no file (the browser form, and audio of older versions). */
	blobs: Pick<BlobStore, 'getBlob'>;
	fetchFn?: typeof fetch;
};

/**
 * Opens a recording's audio for playing. A file is read by byte range through the local-file
 * scheme, from its header on, as it plays; audio kept in the page's store is played from its blob.
 */
export function createTakeOpener({ locate, blobs, fetchFn }: TakeOpenerDeps) {
	return async (
		id: string,
		decode: (bytes: ArrayBuffer) => Promise<DecodedAudio>,
		signal?: AbortSignal
	): Promise<Result<Track, BlobError>> => {
		let opened: OpenedSource | null = null;
		let fileError: unknown = null;
		if (locate !== null) {
			try {
				opened = await openRangeSource(convertFileSrc(await locate(id)), HEAD_BYTES, fetchFn, signal);
			} catch (cause) {
				fileError = cause;
			}
		}
		try {
			if (opened === null) {
				const blob = await blobs.getBlob(id);
				if (blob.error !== null) return readFailed(fileError ?? blob.error);
				opened = await openBlobSource(blob.data, HEAD_BYTES);
			}
			return Ok(await openTrack(opened.source, opened.head, decode, signal));
		} catch (cause) {
			return readFailed(cause);
		}
	};
}
