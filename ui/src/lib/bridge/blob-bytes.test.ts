import { describe, expect, it } from 'vitest';
import { blobOfBytes, sizeOf, takeBytes } from './blob-bytes';

// A blob whose own size and read stand for the blob store's slow calls: here they fail.
function storeless(blob: Blob): Blob {
	Object.defineProperty(blob, 'size', {
		get: () => {
			throw new Error('asked the blob store for the size');
		}
	});
	blob.arrayBuffer = () => Promise.reject(new Error('asked the blob store for the bytes'));
	return blob;
}

describe('bytes and size of a blob the page made', () => {
	it('are answered from what the page holds, the bytes once', async () => {
		const bytes = new Uint8Array([1, 2, 3]);
		const blob = storeless(blobOfBytes(bytes, 'audio/wav'));
		expect(sizeOf(blob)).toBe(3);
		expect(await takeBytes(blob)).toBe(bytes);
		// Let go of after the first hand-over: a second take reads the blob.
		await expect(takeBytes(blob)).rejects.toThrow('asked the blob store for the bytes');
		expect(sizeOf(blob)).toBe(3);
	});

	it('of any other blob come from the blob itself', async () => {
		const blob = new Blob([new Uint8Array([4, 5])]);
		expect(sizeOf(blob)).toBe(2);
		expect([...(await takeBytes(blob))]).toEqual([4, 5]);
	});
});
