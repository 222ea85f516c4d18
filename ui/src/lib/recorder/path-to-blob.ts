import mime from 'mime';
import { extractErrorMessage } from '$lib/result/errors';
import { Err, Ok, type Result } from '$lib/result/result';
import { blobOfBytes } from '$lib/bridge/blob-bytes';
import { extensionOf, type DesktopFiles } from '$lib/bridge/desktop-files';

/** The MIME type that a recording file's extension names; unknown extensions are plain bytes. */
export function typeOfRecordingPath(path: string): string {
	const extension = extensionOf(path);
	return (extension && mime.getType(extension)) || 'application/octet-stream';
}

// A blob never changes, so the file it was read from names its bytes for as long as that file
// is left alone.
const sources = new WeakMap<Blob, string>();

/** The file `pathToBlob` read this blob from, if it did. */
export const sourcePathOf = (blob: Blob): string | undefined => sources.get(blob);

/** Reads a whole file into a blob typed by its extension. */
export async function pathToBlob(files: DesktopFiles, path: string): Promise<Result<Blob, string>> {
	try {
		const blob = blobOfBytes(await files.readFile(path), typeOfRecordingPath(path));
		sources.set(blob, path);
		return Ok(blob);
	} catch (cause) {
		return Err(`Failed to read file as Blob: ${path}: ${extractErrorMessage(cause)}`);
	}
}
