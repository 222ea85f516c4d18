/** A recording's bytes, read a stretch at a time. */
export interface ByteSource {
	readonly size: number;
	/** Bytes [start, end) of the file; fewer only at its end. */
	read(start: number, end: number, signal?: AbortSignal): Promise<Uint8Array>;
}

/** A source and the first bytes of the file, read while learning its size. */
export type OpenedSource = { source: ByteSource; head: Uint8Array };

/** Bytes already in the page (the browser's store, or the legacy one). */
export async function openBlobSource(blob: Blob, headBytes: number): Promise<OpenedSource> {
	const read = async (start: number, end: number) => new Uint8Array(await blob.slice(start, end).arrayBuffer());
	return { source: { size: blob.size, read }, head: await read(0, headBytes) };
}

const totalOf = (contentRange: string | null) => {
	const total = contentRange?.match(/\/(\d+)\s*$/)?.[1];
	return total === undefined ? null : Number(total);
};
const startOf = (contentRange: string | null) => Number(contentRange?.match(/^bytes (\d+)-/)?.[1] ?? NaN);

/**
 * A file served by a scheme that answers Range requests (the program's local-file scheme). The
 * first request reads the head and learns the size; a server that ignores the range answers the
 * whole file, which is then read from memory. A long range may be answered in part: the rest is
 * asked for again.
 */
export async function openRangeSource(
	url: string,
	headBytes: number,
	fetchFn: typeof fetch = (input, init) => globalThis.fetch(input, init),
	signal?: AbortSignal
): Promise<OpenedSource> {
	const get = async (start: number, end: number, s?: AbortSignal) => {
		const response = await fetchFn(url, { headers: { Range: `bytes=${start}-${end - 1}` }, signal: s });
		if (response.status === 416) return { response, bytes: new Uint8Array(0) };
		if (!response.ok) throw new Error(`${url}: the file scheme answered ${response.status}`);
		return { response, bytes: new Uint8Array(await response.arrayBuffer()) };
	};
	const first = await get(0, Math.max(1, headBytes), signal);
	if (first.response.status !== 206) {
		const whole = first.bytes;
		return {
			source: { size: whole.byteLength, read: async (start, end) => whole.subarray(start, end) },
			head: whole.subarray(0, headBytes)
		};
	}
	const size = totalOf(first.response.headers.get('Content-Range'));
	if (size === null) throw new Error(`${url}: a partial answer without the file's size`);
	const source: ByteSource = {
		size,
		async read(start, end, s) {
			end = Math.min(end, size);
			const parts: Uint8Array[] = [];
			let at = start;
			while (at < end) {
				const { response, bytes } = await get(at, end, s);
				// An answer that is not the asked part would put samples at the wrong place.
				const answered = response.status === 206 && startOf(response.headers.get('Content-Range')) === at;
				if (!answered || bytes.byteLength === 0) throw new Error(`${url}: no bytes from ${at}`);
				parts.push(bytes.subarray(0, end - at));
				at += bytes.byteLength;
			}
			if (parts.length === 1) return parts[0];
			const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
			parts.reduce((o, p) => (out.set(p, o), o + p.byteLength), 0);
			return out;
		}
	};
	return { source, head: first.bytes };
}
