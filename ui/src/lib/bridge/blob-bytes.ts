// The bytes a blob was made from, while the page still holds them. A blob's own read goes through
// the web view's blob store and back, a trip that costs tens of milliseconds on a busy machine and
// that the page need not make for bytes it already has.
const kept = new WeakMap<Blob, Uint8Array>();
// A blob made in the page learns its size from the blob store, in a call that waits for the
// answer; for blobs made here the size is known.
const sizes = new WeakMap<Blob, number>();

/** A blob of `bytes` whose first `takeBytes` answers them without reading the blob. */
export function blobOfBytes(bytes: Uint8Array, type: string): Blob {
	const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type });
	kept.set(blob, bytes);
	sizes.set(blob, bytes.byteLength);
	return blob;
}

/** The blob's size in bytes, without asking the blob store when the page made the blob. */
export const sizeOf = (blob: Blob): number => sizes.get(blob) ?? blob.size;

/**
 * The blob's bytes: those it was made from, handed over once (the blob holds its own copy, so
 * they are let go of), else read from the blob.
 */
export async function takeBytes(blob: Blob): Promise<Uint8Array> {
	const bytes = kept.get(blob);
	if (bytes) {
		kept.delete(blob);
		return bytes;
	}
	return new Uint8Array(await blob.arrayBuffer());
}
