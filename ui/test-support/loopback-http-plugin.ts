import { FakeBridge } from '$test/fake-bridge';

/**
 * A fake bridge whose http plugin really sends the request (with Node's fetch), answering in the
 * native plugin's wire forms: the head from `fetch_send`, then body pieces each followed by a 0
 * byte and the single byte 1 at the end. Lets the real client libraries run through the
 * plugin-backed fetch against a loopback server.
 */
export function loopbackHttpBridge(): FakeBridge {
	const bridge = new FakeBridge();
	const pending = new Map<number, { url: string; init: RequestInit; controller: AbortController }>();
	const readers = new Map<number, ReadableStreamDefaultReader<Uint8Array>>();
	let next = 1;

	bridge.answer('plugin:http|fetch', ({ clientConfig }) => {
		const rid = next++;
		pending.set(rid, {
			url: clientConfig.url,
			init: {
				method: clientConfig.method,
				headers: clientConfig.headers,
				body: clientConfig.data as BodyInit | null
			},
			controller: new AbortController()
		});
		return rid;
	});
	bridge.answer('plugin:http|fetch_send', async ({ rid }) => {
		const request = pending.get(rid);
		if (!request) throw `no request with id ${rid}`;
		let response: Response;
		try {
			response = await fetch(request.url, { ...request.init, signal: request.controller.signal });
		} catch (error) {
			throw `error sending request: ${(error as Error).cause ?? error}`;
		}
		if (response.body) readers.set(rid, response.body.getReader());
		return {
			status: response.status,
			statusText: response.statusText,
			url: response.url,
			headers: [...response.headers],
			rid
		};
	});
	bridge.answer('plugin:http|fetch_read_body', async ({ rid }) => {
		const reader = readers.get(rid);
		const piece = reader ? await reader.read() : { done: true as const, value: undefined };
		if (piece.done) return new Uint8Array([1]);
		const out = new Uint8Array(piece.value.length + 1);
		out.set(piece.value);
		return out;
	});
	bridge.answer('plugin:http|fetch_cancel', ({ rid }) => {
		pending.get(rid)?.controller.abort();
		return null;
	});
	return bridge;
}
