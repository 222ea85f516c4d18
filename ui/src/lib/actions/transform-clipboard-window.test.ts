import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$lib/bridge/fake-bridge';
import { createTransformClipboardToggle } from './transform-clipboard-window';

describe('the transform-clipboard toggle', () => {
	it.each([
		{ windows: ['main'], visible: false, calls: ['plugin:webview|create_webview_window'] },
		{ windows: ['main', 'transform-clipboard'], visible: true, calls: ['plugin:window|hide'] },
		{ windows: ['main', 'transform-clipboard'], visible: false, calls: ['plugin:window|show', 'plugin:event|emit_to'] }
	])('with windows $windows (visible: $visible)', async ({ windows, visible, calls }) => {
		const bridge = new FakeBridge()
			.answer('plugin:window|get_all_windows', windows)
			.answer('plugin:window|is_visible', visible)
			.answer('plugin:window|show', null)
			.answer('plugin:window|hide', null)
			.answer('plugin:event|emit_to', null)
			.answer('plugin:webview|create_webview_window', null);
		await createTransformClipboardToggle(bridge, () => {})();
		const acted = bridge.calls.map((c) => c.command).filter((c) => !/get_all_windows|is_visible/.test(c));
		expect(acted).toEqual(calls);
		for (const c of bridge.calls.slice(1)) {
			const args = c.args as { label?: string; target?: string; options?: { label: string; url: string } };
			expect(args.label ?? args.target ?? args.options?.label).toBe('transform-clipboard');
		}
		expect(bridge.callsOf('plugin:webview|create_webview_window')[0]?.args).toEqual(
			calls[0].includes('create') ? { options: expect.objectContaining({ url: '/transform-clipboard', width: 700, height: 600, alwaysOnTop: true }) } : undefined
		);
	});

	it('a failed creation is logged and the next toggle tries again', async () => {
		const logged: string[] = [];
		const bridge = new FakeBridge().answer('plugin:window|get_all_windows', ['main']).fail('plugin:webview|create_webview_window', 'no display');
		const toggle = createTransformClipboardToggle(bridge, (m) => logged.push(m));
		await toggle();
		await toggle();
		expect(logged).toEqual(['Failed to create transform clipboard window:', 'Failed to create transform clipboard window:']);
		expect(bridge.callsOf('plugin:webview|create_webview_window')).toHaveLength(2);
	});
});
