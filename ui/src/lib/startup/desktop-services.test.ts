import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$lib/bridge/fake-bridge';
import { createDesktopServices } from './desktop-services';

describe('desktop services', () => {
	it('answers every permission as granted off macOS without asking the plugin', async () => {
		const bridge = new FakeBridge().fail('plugin:macos-permissions|check_accessibility_permission', 'must not be asked');
		const services = createDesktopServices(bridge, async () => 'linux');
		expect(await services.permissions.accessibility.check()).toEqual({ data: true, error: null });
		expect(await services.permissions.microphone.request()).toEqual({ data: true, error: null });
		expect(bridge.calls).toEqual([]);
	});

	it('asks the plugin on macOS and tags its failures', async () => {
		const bridge = new FakeBridge()
			.answer('plugin:macos-permissions|check_microphone_permission', false)
			.fail('plugin:macos-permissions|check_accessibility_permission', 'denied by policy');
		const services = createDesktopServices(bridge, async () => 'macos');
		expect((await services.permissions.microphone.check()).data).toBe(false);
		const { error } = await services.permissions.accessibility.check();
		expect(error).toMatchObject({ name: 'CheckAccessibility', message: 'Failed to check accessibility permissions: denied by policy' });
	});

	it.each([
		[{ code: 0, signal: null, stdout: 'ffmpeg version 5.1', stderr: '' }, true],
		[{ code: 127, signal: null, stdout: '', stderr: 'sh: ffmpeg: not found' }, false],
		[{ code: null, signal: 9, stdout: '', stderr: '' }, false]
	])('finds FFmpeg by the exit code of "ffmpeg -version": %o', async (output, installed) => {
		const bridge = new FakeBridge().answer('execute_command', output);
		expect((await createDesktopServices(bridge, async () => 'linux').ffmpeg.checkInstalled()).data).toBe(installed);
		expect(bridge.calls[0].args).toEqual({ command: 'ffmpeg -version' });
	});

	it('reports a command that cannot run as a failed check, not as "missing"', async () => {
		const bridge = new FakeBridge().fail('execute_command', 'spawn failed');
		const { data, error } = await createDesktopServices(bridge, async () => 'linux').ffmpeg.checkInstalled();
		expect(data).toBeNull();
		expect(error).toMatchObject({ name: 'InstallCheckFailed', message: 'Failed to check FFmpeg installation: spawn failed' });
	});

	it('reads and changes launch at login, tagging failures', async () => {
		let on = false;
		const bridge = new FakeBridge()
			.answer('plugin:autostart|is_enabled', () => on)
			.answer('plugin:autostart|enable', () => ((on = true), null))
			.fail('plugin:autostart|disable', 'no autostart folder');
		const { autostart } = createDesktopServices(bridge, async () => 'linux');
		expect((await autostart.isEnabled()).data).toBe(false);
		await autostart.enable();
		expect((await autostart.isEnabled()).data).toBe(true);
		expect((await autostart.disable()).error).toMatchObject({ name: 'DisableFailed', message: 'Failed to disable autostart: no autostart folder' });
	});
});
