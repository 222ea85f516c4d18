import { FormDataEncoder } from 'form-data-encoder';
import type { NativeBridge } from '$lib/bridge';

export type FetchFn = typeof globalThis.fetch;

// Statuses whose responses may not carry a body (the Response constructor refuses one).
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

const toBytes = (value: Uint8Array | ArrayBuffer | number[]): Uint8Array =>
	value instanceof Uint8Array ? value : new Uint8Array(value as ArrayBuffer);

const concat = (parts: Uint8Array[]): Uint8Array => {
	const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
	let at = 0;
	for (const p of parts) {
		out.set(p, at);
		at += p.length;
	}
	return out;
};

/**
 * A request body as bytes, with the content type it implies. Forms and blobs are read here rather
 * than through a `Request`: WebKit cannot read back a `Request` whose form holds a file ("Unable
 * to read form data blob").
 */
async function encodeBody(
	body: BodyInit | null | undefined
): Promise<{ data: Uint8Array | null; type?: string; force?: boolean }> {
	if (body === null || body === undefined) return { data: null };
	if (body instanceof FormData) {
		const encoder = new FormDataEncoder(body);
		const parts: Uint8Array[] = [];
		for await (const part of encoder.encode()) parts.push(part);
		// The boundary in the type must be the one in the bytes, whatever the caller set.
		return { data: concat(parts), type: encoder.contentType, force: true };
	}
	if (body instanceof Blob) return { data: new Uint8Array(await body.arrayBuffer()), type: body.type || undefined };
	const request = new Request('http://localhost/', { method: 'POST', body, duplex: 'half' } as RequestInit);
	return { data: new Uint8Array(await request.arrayBuffer()), type: request.headers.get('content-type') ?? undefined };
}

/**
 * A `fetch` that sends http(s) requests through the native HTTP client, so provider calls need no
 * CORS and keep working whatever the web view allows. The body travels as bytes: a `FormData` is
 * serialised with the multipart type (boundary included) that the client libraries rely on, a
 * blob keeps its type. Any other scheme
 * (the clients' `data:` probe, blob URLs) is the page's own business and goes to `pageFetch`.
 */
export function createPluginFetch(
	bridge: NativeBridge,
	pageFetch: FetchFn = globalThis.fetch.bind(globalThis)
): FetchFn {
	return async function pluginFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
		const request = new Request(input, { ...init, body: undefined });
		if (!/^https?:$/i.test(new URL(request.url).protocol)) return pageFetch(input, init);

		const signal = request.signal;
		signal.throwIfAborted();
		const payload =
			init?.body !== undefined
				? await encodeBody(init.body)
				: input instanceof Request && input.body !== null
					? { data: new Uint8Array(await input.clone().arrayBuffer()) }
					: { data: null };
		const headers = new Headers(request.headers);
		if (payload.type && (payload.force || !headers.has('content-type'))) headers.set('content-type', payload.type);
		const rid = await bridge.invoke('plugin:http|fetch', {
			clientConfig: { method: request.method, url: request.url, headers: [...headers], data: payload.data }
		});

		const cancel = () => void bridge.invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
		if (signal.aborted) {
			cancel();
			signal.throwIfAborted();
		}
		signal.addEventListener('abort', cancel, { once: true });

		let head;
		try {
			head = await bridge.invoke('plugin:http|fetch_send', { rid });
		} catch (error) {
			signal.removeEventListener('abort', cancel);
			signal.throwIfAborted();
			// What a browser's fetch does on a network failure, so the clients classify it as one.
			throw new TypeError(typeof error === 'string' ? error : 'Network request failed', { cause: error });
		}
		// The head may have arrived just as the caller gave up.
		if (signal.aborted) {
			signal.removeEventListener('abort', cancel);
			signal.throwIfAborted();
		}

		const body = NULL_BODY_STATUSES.has(head.status)
			? null
			: new ReadableStream<Uint8Array>({
					async pull(controller) {
						try {
							const piece = toBytes(await bridge.invoke('plugin:http|fetch_read_body', { rid }));
							if (piece.length === 1 && piece[0] === 1) {
								signal.removeEventListener('abort', cancel);
								controller.close();
							} else {
								controller.enqueue(piece.subarray(0, piece.length - 1));
							}
						} catch (error) {
							signal.removeEventListener('abort', cancel);
							controller.error(
								signal.aborted ? signal.reason : new TypeError('Network request failed', { cause: error })
							);
						}
					},
					cancel
				});
		if (body === null) signal.removeEventListener('abort', cancel);

		const response = new Response(body, {
			status: head.status,
			statusText: head.statusText,
			headers: head.headers
		});
		// Redirects were followed natively; the clients read the final address from here.
		Object.defineProperty(response, 'url', { value: head.url });
		return response;
	};
}
