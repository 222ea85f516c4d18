import type { NativeBridge } from '$lib/bridge';

export type FetchFn = typeof globalThis.fetch;

// Statuses whose responses may not carry a body (the Response constructor refuses one).
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

const toBytes = (value: Uint8Array | ArrayBuffer | number[]): Uint8Array =>
	value instanceof Uint8Array ? value : new Uint8Array(value as ArrayBuffer);

/**
 * A `fetch` that sends http(s) requests through the native HTTP client, so provider calls need no
 * CORS and keep working whatever the web view allows. The request is normalised through the
 * platform's own `Request` first: a `FormData` or `URLSearchParams` body is serialised with the
 * content type (multipart boundary included) that the client libraries rely on. Any other scheme
 * (the clients' `data:` probe, blob URLs) is the page's own business and goes to `pageFetch`.
 */
export function createPluginFetch(bridge: NativeBridge, pageFetch: FetchFn = globalThis.fetch.bind(globalThis)): FetchFn {
	return async function pluginFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
		const request = new Request(input, init);
		if (!/^https?:$/i.test(new URL(request.url).protocol)) return pageFetch(input, init);

		const signal = request.signal;
		signal.throwIfAborted();
		const hasBody = request.method !== 'GET' && request.method !== 'HEAD' && request.body !== null;
		const data = hasBody ? new Uint8Array(await request.arrayBuffer()) : null;
		const rid = await bridge.invoke('plugin:http|fetch', {
			clientConfig: { method: request.method, url: request.url, headers: [...request.headers], data }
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
							controller.error(signal.aborted ? signal.reason : new TypeError('Network request failed', { cause: error }));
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
