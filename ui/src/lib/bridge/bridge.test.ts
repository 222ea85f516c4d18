import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, isDesktop, setBridge } from './index';
import { DesktopBridge, readFileBytes, type PageBridge } from './desktop-bridge';
import { FakeBridge } from '$test/fake-bridge';

afterEach(() => {
	setBridge(null);
	vi.unstubAllGlobals();
});

/** The application's page object: answers from a script and delivers events like the real one. */
function fakePage(
	answer: (cmd: string, args: Record<string, unknown>) => { ok: boolean; value?: unknown; error?: unknown }
) {
	const handlers = new Map<string, (e: { event: string; id: number; payload: unknown }) => void>();
	const page: PageBridge = {
		label: 'main',
		post: vi.fn(async ({ cmd, args }) => answer(cmd, args)),
		on: (event, id, handler) => void handlers.set(`${event}#${id}`, handler),
		off: (event, id) => void handlers.delete(`${event}#${id}`)
	};
	const deliver = (event: string, payload: unknown) => {
		for (const [key, h] of handlers) if (key.startsWith(`${event}#`)) h({ event, id: 0, payload });
	};
	return { page, deliver, handlers };
}

describe('bridge choice', () => {
	it('uses an injected fake outside the application, else the browser form', async () => {
		expect(bridge().kind).toBe('browser');
		expect(isDesktop()).toBe(false);
		await expect(bridge().invoke('start_recording')).rejects.toMatch(/only available in the desktop app/);
		setBridge(null);
		const fake = new FakeBridge();
		vi.stubGlobal('window', { __VOXQUILL_FAKE_BRIDGE__: fake });
		expect(bridge()).toBe(fake);
		// The fake stands in for the application, so every service takes its desktop form.
		expect(isDesktop()).toBe(true);
	});

	it('inside the application the real bridge wins over a stray fake', () => {
		const { page } = fakePage(() => ({ ok: true, value: null }));
		vi.stubGlobal('window', { __VOXQUILL_IPC__: page, __VOXQUILL_FAKE_BRIDGE__: new FakeBridge() });
		expect(bridge().kind).toBe('desktop');
		expect(isDesktop()).toBe(true);
	});
});

describe('the desktop form', () => {
	it('posts calls as they are and rejects with the native error value unchanged', async () => {
		const rejection = { name: 'ModelLoadError', message: 'no model' };
		const { page } = fakePage((cmd) =>
			cmd === 'write_text' ? { ok: true, value: 'pasted_and_restored' } : { ok: false, error: rejection }
		);
		const b = new DesktopBridge(page);
		expect(await b.invoke('write_text', { text: 'hi' })).toBe('pasted_and_restored');
		expect(page.post).toHaveBeenCalledWith({ cmd: 'write_text', args: { text: 'hi' } }, expect.any(Function));
		await b.invoke('start_recording').catch(() => {});
		expect(page.post).toHaveBeenLastCalledWith({ cmd: 'start_recording', args: {} }, expect.any(Function));
		await expect(
			b.invoke('transcribe_audio_moonshine', { audioData: new Uint8Array(1), modelPath: '/m' })
		).rejects.toBe(rejection);
	});

	it('listens once registered, stops once, and addresses events to a window', async () => {
		const { page, deliver, handlers } = fakePage((cmd) => ({
			ok: true,
			value: cmd === 'plugin:event|listen' ? 7 : null
		}));
		const b = new DesktopBridge(page);
		const got: unknown[] = [];
		const stop = await b.listen('fn-key-down', (p) => got.push(p));
		expect(page.post).toHaveBeenCalledWith(
			{ cmd: 'plugin:event|listen', args: { event: 'fn-key-down' } },
			expect.any(Function)
		);
		deliver('fn-key-down', null);
		stop();
		stop();
		deliver('fn-key-down', null);
		expect(got).toEqual([null]);
		expect(handlers.size).toBe(0);
		const unlistens = vi.mocked(page.post).mock.calls.filter(([m]) => m.cmd === 'plugin:event|unlisten');
		expect(unlistens).toEqual([
			[{ cmd: 'plugin:event|unlisten', args: { event: 'fn-key-down', eventId: 7 } }, expect.any(Function)]
		]);
		await b.emitTo('main', 'navigate-main-window', { path: '/' });
		expect(page.post).toHaveBeenLastCalledWith(
			{
				cmd: 'plugin:event|emit_to',
				args: { target: 'main', event: 'navigate-main-window', payload: { path: '/' } }
			},
			expect.any(Function)
		);
	});

	it('tells its listeners a command has left the page when the page says so, not before', async () => {
		let answer!: (reply: { ok: boolean; value: unknown }) => void;
		let sent!: () => void;
		const page = {
			label: 'main',
			post: (_m: unknown, s?: () => void) => ((sent = s!), new Promise((r) => (answer = r))),
			on: () => {},
			off: () => {}
		} as unknown as ConstructorParameters<typeof DesktopBridge>[0];
		const b = new DesktopBridge(page);
		const seen: string[] = [];
		const stop = b.onPosted((c) => seen.push(c));
		const call = b.invoke('write_text', { text: 'x' });
		await Promise.resolve();
		expect(seen).toEqual([]);
		sent();
		expect(seen).toEqual(['write_text']);
		answer({ ok: true, value: 'pasted_and_restored' });
		await call;
		stop();
		void b.invoke('write_text', { text: 'y' });
		await Promise.resolve();
		sent();
		expect(seen).toEqual(['write_text']);
	});

	it('a window that may not subscribe gets the refusal from listen', async () => {
		const { page, handlers } = fakePage(() => ({ ok: false, error: 'not allowed' }));
		await expect(new DesktopBridge(page).listen('fn-key-up', () => {})).rejects.toBe('not allowed');
		expect(handlers.size).toBe(0);
	});
});

describe('local files', () => {
	it('are read from the file scheme by their escaped path, and a refusal is an error', async () => {
		const fetch = vi.fn(async (url: string) =>
			url.endsWith('/ok%20file.wav') ? new Response(new Uint8Array([1, 2, 3])) : new Response(null, { status: 403 })
		);
		vi.stubGlobal('fetch', fetch);
		expect([...(await readFileBytes('/rec/ok file.wav'))]).toEqual([1, 2, 3]);
		expect(fetch).toHaveBeenCalledWith('voxquill-asset://localhost/rec/ok%20file.wav');
		await expect(readFileBytes('/etc/hostname')).rejects.toThrow('the file scheme answered 403');
	});
});

describe('the fake', () => {
	it('records calls, answers from its script and delivers events', async () => {
		const fake = new FakeBridge().answer('delete_files_in_directory', (a) => a.filenames.length);
		expect(await fake.invoke('delete_files_in_directory', { directory: '/d', filenames: ['a.md', 'b.md'] })).toBe(2);
		await expect(fake.invoke('start_recording')).rejects.toBe('Command start_recording not found');
		const got: unknown[] = [];
		const stop = await fake.listen('fn-key-up', (p) => got.push(p));
		fake.fire('fn-key-up', 1);
		stop();
		fake.fire('fn-key-up', 2);
		expect(got).toEqual([1]);
		expect(fake.calls.map((c) => c.command)).toEqual(['delete_files_in_directory', 'start_recording']);
	});
});
