import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, setBridge } from './index';
import { createDesktopBridge } from './desktop-bridge';
import { FakeBridge } from './fake-bridge';

afterEach(() => {
	setBridge(null);
	vi.unstubAllGlobals();
});

describe('bridge choice', () => {
	it('uses an injected fake outside the application, else the browser form', async () => {
		expect(bridge().kind).toBe('browser');
		await expect(bridge().invoke('start_recording')).rejects.toMatch(/only available in the desktop app/);
		setBridge(null);
		const fake = new FakeBridge();
		vi.stubGlobal('window', { __VOXQUILL_FAKE_BRIDGE__: fake });
		expect(bridge()).toBe(fake);
	});

	it('the desktop form passes calls and awaits listen registration', async () => {
		const unlisten = vi.fn();
		const ipc = {
			invoke: vi.fn(async () => 'ok'),
			listen: vi.fn(async () => unlisten),
			emit: vi.fn(),
			emitTo: vi.fn(),
			isDesktop: () => true
		};
		const b = createDesktopBridge(ipc);
		expect(await b.invoke('get_current_recording_id', { a: 1 })).toBe('ok');
		expect(ipc.invoke).toHaveBeenCalledWith('get_current_recording_id', { a: 1 });
		(await b.listen('fn-key-down', () => {}))();
		expect(unlisten).toHaveBeenCalled();
		await b.emitTo('main', 'navigate-main-window', { path: '/' });
		expect(ipc.emitTo).toHaveBeenCalledWith('main', 'navigate-main-window', { path: '/' });
	});

	it('the fake records calls, answers from its script and delivers events', async () => {
		const fake = new FakeBridge().answer('sum', (a: any) => a.x + a.y);
		expect(await fake.invoke('sum', { x: 1, y: 2 })).toBe(3);
		await expect(fake.invoke('missing')).rejects.toBe('Command missing not found');
		const got: unknown[] = [];
		const stop = await fake.listen('fn-key-up', (p) => got.push(p));
		fake.fire('fn-key-up', 1);
		stop();
		fake.fire('fn-key-up', 2);
		expect(got).toEqual([1]);
		expect(fake.calls.map((c) => c.command)).toEqual(['sum', 'missing']);
	});
});
