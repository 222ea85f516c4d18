import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { MemoryFiles } from '$test/memory-files';
import { createDesktopServices } from './desktop-services';

describe('desktop services', () => {
	it('answers every permission as granted off macOS without asking the plugin', async () => {
		const bridge = new FakeBridge().fail(
			'plugin:macos-permissions|check_accessibility_permission',
			'must not be asked'
		);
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
		expect(error).toMatchObject({
			name: 'CheckAccessibility',
			message: 'Failed to check accessibility permissions: denied by policy'
		});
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
		expect(error).toMatchObject({
			name: 'InstallCheckFailed',
			message: 'Failed to check FFmpeg installation: spawn failed'
		});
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
		expect((await autostart.disable()).error).toMatchObject({
			name: 'DisableFailed',
			message: 'Failed to disable autostart: no autostart folder'
		});
	});

	describe('compressAudioBlob', () => {
		const OPTIONS = ' -c:a libopus -b:a 32k ';
		const wav = () => new Blob([new Uint8Array([82, 73, 70, 70, 1, 2])], { type: 'audio/wav' });
		/** ffmpeg as the core runs it: reads the quoted input, writes the quoted output unless told to fail. */
		function setup(ffmpeg: (files: MemoryFiles, input: string, output: string) => unknown) {
			const files = new MemoryFiles();
			const bridge = new FakeBridge().answer('execute_command', ({ command }) => {
				const [, hide, input, output] = /^ffmpeg (-hide_banner )?-i "([^"]+)" .* "([^"]+)"$/.exec(command)!;
				const answer = ffmpeg(files, input, output) as { stderr?: string };
				// Like ffmpeg, its error output starts with the version and build banner unless told not to.
				if (hide || !answer || typeof answer.stderr !== 'string') return answer as never;
				return { ...answer, stderr: `${BANNER}${answer.stderr}` } as never;
			});
			return { files, bridge, ffmpeg: createDesktopServices(bridge, async () => 'linux', files).ffmpeg };
		}
		const ok = { code: 0, signal: null, stdout: '', stderr: '' };
		const BANNER =
			'ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers\n  built with gcc 12\n' +
			'  configuration: --prefix=/usr --extra-version=0+deb12u1\n  libavutil      57. 28.100 / 57. 28.100\n';

		it('runs ffmpeg over temp files in the data folder and answers the output typed by its extension', async () => {
			let seen: Uint8Array | undefined;
			const { files, bridge, ffmpeg } = setup((f, input, output) => {
				seen = f.files.get(input);
				f.put(output, new Uint8Array([79, 103, 103]));
				return ok;
			});
			const { data, error } = await ffmpeg.compressAudioBlob(wav(), OPTIONS);
			expect(error).toBeNull();
			expect(data?.type).toBe('audio/ogg');
			expect([...new Uint8Array(await data!.arrayBuffer())]).toEqual([79, 103, 103]);
			expect([...seen!]).toEqual([82, 73, 70, 70, 1, 2]);
			const command = bridge.callsOf('execute_command')[0].args?.command as string;
			expect(command).toMatch(
				/^ffmpeg -hide_banner -i "\/data\/app\/compression_input_[\w-]{21}\.wav" -c:a libopus -b:a 32k "\/data\/app\/compression_output_[\w-]{21}\.opus"$/
			);
			expect([...files.files.keys()]).toEqual([]);
		});

		it.each([
			[
				'exit code',
				() => ({ code: 1, signal: null, stdout: '', stderr: 'Unknown encoder' }),
				'FFmpeg compression failed with exit code 1: Unknown encoder'
			],
			['no output', () => ok, 'FFmpeg compression completed but output file was not created'],
			[
				'cannot run',
				() => {
					throw 'spawn failed';
				},
				'FFmpeg compression failed: spawn failed'
			],
			// ffmpeg wrote part of its output before failing: that file must go too.
			[
				'partial output',
				(f: MemoryFiles, _i: string, out: string) => (f.put(out, 'half'), { ...ok, code: 234, stderr: 'disk full' }),
				'FFmpeg compression failed with exit code 234: disk full'
			]
		])('fails on %s and removes every temp file', async (_case, run, message) => {
			const { files, ffmpeg } = setup(run);
			const { data, error } = await ffmpeg.compressAudioBlob(wav(), OPTIONS);
			expect(data).toBeNull();
			expect(error).toMatchObject({ name: 'CompressFailed', message: `Failed to compress audio: ${message}` });
			expect([...files.files.keys()]).toEqual([]);
		});

		it('reports an input it cannot read back, still removing what it wrote', async () => {
			const { files, bridge, ffmpeg } = setup(() => ok);
			files.failing.add('readFile');
			const { error } = await ffmpeg.compressAudioBlob(wav(), OPTIONS);
			expect(error?.message).toBe(
				'Failed to compress audio: Failed to verify temp file accessibility: readFile failed'
			);
			expect(bridge.callsOf('execute_command')).toEqual([]);
			files.failing.clear();
			expect([...files.files.keys()]).toEqual([]);
		});
	});
});
