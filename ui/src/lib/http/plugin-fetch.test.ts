import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import type { HttpClientConfig } from '$lib/bridge';
import { createPluginFetch } from './plugin-fetch';

const head = (status = 200, headers: [string, string][] = []) => ({
	status,
	statusText: 'OK',
	url: 'https://example.test/final',
	headers,
	rid: 7
});

/** A plugin that answers one request with the given body pieces (each sent with its 0 marker). */
function scriptedPlugin(pieces: string[], status = 200) {
	const bridge = new FakeBridge();
	const queue = [...pieces.map((p) => new Uint8Array([...new TextEncoder().encode(p), 0])), new Uint8Array([1])];
	bridge
		.answer('plugin:http|fetch', () => 7)
		.answer('plugin:http|fetch_send', () => head(status, [['content-type', 'text/plain']]))
		.answer('plugin:http|fetch_read_body', () => queue.shift()!)
		.answer('plugin:http|fetch_cancel', () => null);
	return bridge;
}

describe('fetch over the http plugin', () => {
	it('sends method, headers and a form body with its multipart type; reassembles the body pieces', async () => {
		const bridge = scriptedPlugin(['hel', 'lo']);
		const form = new FormData();
		form.append('model', 'm');
		form.append('file', new Blob(['RIFF'], { type: 'audio/wav' }), 'recording.wav');

		const response = await createPluginFetch(bridge)('https://example.test/x', {
			method: 'POST',
			headers: { Authorization: 'Bearer k' },
			body: form
		});

		const config = bridge.callsOf('plugin:http|fetch')[0].args!.clientConfig as HttpClientConfig;
		const type = new Map(config.headers).get('content-type')!;
		expect(config).toMatchObject({ method: 'POST', url: 'https://example.test/x' });
		expect(new Map(config.headers).get('authorization')).toBe('Bearer k');
		expect(type).toMatch(/^multipart\/form-data; boundary=/);
		const parsed = await new Response(config.data as Uint8Array<ArrayBuffer>, {
			headers: { 'content-type': type }
		}).formData();
		expect(parsed.get('model')).toBe('m');
		expect((parsed.get('file') as File).name).toBe('recording.wav');

		expect(response.status).toBe(200);
		expect(response.url).toBe('https://example.test/final');
		expect(await response.text()).toBe('hello');
	});

	it("leaves non-web addresses (the clients' data: probe) to the page", async () => {
		const bridge = new FakeBridge();
		const page = vi.fn(async () => new Response('probe'));
		await createPluginFetch(bridge, page)('data:,');
		expect(page).toHaveBeenCalledOnce();
		expect(bridge.calls).toHaveLength(0);
	});

	it('a request the plugin cannot make rejects like a network failure', async () => {
		const bridge = new FakeBridge()
			.answer('plugin:http|fetch', () => 1)
			.fail('plugin:http|fetch_send', 'connection refused');
		await expect(createPluginFetch(bridge)('http://127.0.0.1:9/')).rejects.toThrow(TypeError);
	});

	it('an answer without a body needs no body reads', async () => {
		const bridge = scriptedPlugin([], 204);
		const response = await createPluginFetch(bridge)('https://example.test/');
		expect(response.status).toBe(204);
		expect(response.body).toBeNull();
		expect(bridge.callsOf('plugin:http|fetch_read_body')).toHaveLength(0);
	});

	it('aborting cancels the native request, before or during the body', async () => {
		const before = scriptedPlugin(['x']);
		const controller = new AbortController();
		let release!: () => void;
		before.answer('plugin:http|fetch_send', () => new Promise((ok) => (release = () => ok(head()))));
		const pending = createPluginFetch(before)('https://example.test/', { signal: controller.signal });
		await vi.waitFor(() => expect(before.callsOf('plugin:http|fetch_send')).toHaveLength(1));
		controller.abort();
		release();
		await expect(pending).rejects.toThrow();
		expect(before.callsOf('plugin:http|fetch_cancel')).toEqual([
			{ command: 'plugin:http|fetch_cancel', args: { rid: 7 } }
		]);

		const during = scriptedPlugin(['a', 'b']);
		const response = await createPluginFetch(during)('https://example.test/');
		await response.body!.cancel();
		expect(during.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
	});
});
