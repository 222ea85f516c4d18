import { nanoid } from 'nanoid';
import type { NativeBridge } from '$lib/bridge';
import type { CommandName, UpdateInfo } from '$lib/bridge/commands';
import { createDesktopFiles, joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';
import { extensionForOutputOptions } from '$lib/recorder/ffmpeg-command';
import { typeOfRecordingPath } from '$lib/recorder/path-to-blob';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, tryAsync, type Result } from '$lib/result/result';

export type UpdateHandle = UpdateInfo;

const PermissionError = defineErrors<{
	CheckAccessibility: { cause: unknown };
	RequestAccessibility: { cause: unknown };
	CheckMicrophone: { cause: unknown };
	RequestMicrophone: { cause: unknown };
}>(['CheckAccessibility', 'RequestAccessibility', 'CheckMicrophone', 'RequestMicrophone']);
export type PermissionError = TaggedError<
	'CheckAccessibility' | 'RequestAccessibility' | 'CheckMicrophone' | 'RequestMicrophone'
>;

const FfmpegError = defineErrors<{ InstallCheckFailed: { cause: unknown }; CompressFailed: { cause: unknown } }>([
	'InstallCheckFailed',
	'CompressFailed'
]);
export type FfmpegError = TaggedError<'InstallCheckFailed'>;
export type CompressError = TaggedError<'CompressFailed', { cause: unknown }>;

/** A failure of one compression step, carrying the text the user will read. */
class CompressStepFailed {
	constructor(readonly message: string) {}
}

async function step<T>(run: () => Promise<T>, message: (cause: string) => string): Promise<T> {
	try {
		return await run();
	} catch (cause) {
		throw new CompressStepFailed(message(extractErrorMessage(cause)));
	}
}

/**
 * Runs ffmpeg over the blob through temporary files in the data folder. Both files are removed
 * whatever happens, so failed or abandoned compressions leave nothing behind.
 */
async function compressAudioBlob(
	bridge: NativeBridge,
	files: DesktopFiles,
	blob: Blob,
	options: string
): Promise<Result<Blob, CompressError>> {
	const id = nanoid();
	let input: string | null = null;
	let output: string | null = null;
	try {
		const dir = await step(
			() => files.appDataDir(),
			(c) => `Failed to find the data folder: ${c}`
		);
		input = joinPath(dir, `compression_input_${id}.wav`);
		output = joinPath(dir, `compression_output_${id}.${extensionForOutputOptions(options)}`);
		const inputPath = input;
		const outputPath = output;
		const bytes = new Uint8Array(await blob.arrayBuffer());
		await step(
			() => files.writeFile(inputPath, bytes),
			(c) => `Failed to write temp file: ${c}`
		);
		await step(
			() => files.readFile(inputPath),
			(c) => `Failed to verify temp file accessibility: ${c}`
		);
		// The core splits the line on blanks, honouring double quotes: only the paths are quoted.
		// Without its banner, ffmpeg's error output is what went wrong and nothing else.
		const command = ['ffmpeg', '-hide_banner', '-i', `"${inputPath}"`, options.trim(), `"${outputPath}"`]
			.filter((w) => w !== '')
			.join(' ');
		const run = await step(
			() => bridge.invoke('execute_command', { command }),
			(c) => `FFmpeg compression failed: ${c}`
		);
		if (run.code !== 0)
			throw new CompressStepFailed(`FFmpeg compression failed with exit code ${run.code}: ${run.stderr}`);
		const created = await files.exists(outputPath).catch(() => false);
		if (!created) throw new CompressStepFailed('FFmpeg compression completed but output file was not created');
		const compressed = await step(
			() => files.readFile(outputPath),
			(c) => `Failed to read compressed audio file: ${c}`
		);
		return Ok(new Blob([compressed as Uint8Array<ArrayBuffer>], { type: typeOfRecordingPath(outputPath) }));
	} catch (failure) {
		const message = failure instanceof CompressStepFailed ? failure.message : extractErrorMessage(failure);
		return FfmpegError.CompressFailed({ message: `Failed to compress audio: ${message}`, cause: failure });
	} finally {
		for (const path of [input, output]) {
			if (path === null) continue;
			try {
				if (await files.exists(path)) await files.remove(path);
			} catch {
				// A leftover temp file must not turn a finished compression into a failure.
			}
		}
	}
}

const AutostartError = defineErrors<{
	CheckFailed: { cause: unknown };
	EnableFailed: { cause: unknown };
	DisableFailed: { cause: unknown };
}>(['CheckFailed', 'EnableFailed', 'DisableFailed']);
export type AutostartError = TaggedError<'CheckFailed' | 'EnableFailed' | 'DisableFailed'>;

/**
 * The desktop facilities the start-up and onboarding screens use. Permission checks exist only on
 * macOS; every other system answers "granted" without asking the plugin.
 */
export function createDesktopServices(
	bridge: NativeBridge,
	platform: () => Promise<string>,
	files: DesktopFiles = createDesktopFiles(bridge)
) {
	let isMac: Promise<boolean> | null = null;
	const onMac = () =>
		(isMac ??= platform().then(
			(p) => p === 'macos',
			() => false
		));

	const permission =
		<Tag extends 'CheckAccessibility' | 'RequestAccessibility' | 'CheckMicrophone' | 'RequestMicrophone'>(
			command: CommandName,
			tag: Tag,
			what: string
		) =>
		async (): Promise<Result<boolean, PermissionError>> => {
			if (!(await onMac())) return Ok(true);
			return tryAsync({
				try: async () =>
					(await bridge.invoke(command as 'plugin:macos-permissions|check_accessibility_permission')) === true,
				catch: (cause) =>
					PermissionError[tag]({ message: `Failed to ${what} permissions: ${extractErrorMessage(cause)}`, cause })
			});
		};

	const autostart =
		<Tag extends 'CheckFailed' | 'EnableFailed' | 'DisableFailed'>(
			command: 'plugin:autostart|is_enabled' | 'plugin:autostart|enable' | 'plugin:autostart|disable',
			tag: Tag,
			what: string
		) =>
		() =>
			tryAsync({
				try: () => bridge.invoke(command) as Promise<unknown>,
				catch: (cause) =>
					AutostartError[tag]({ message: `Failed to ${what} autostart: ${extractErrorMessage(cause)}`, cause })
			});

	return {
		/** Whether the system is macOS, read once from the OS plugin (false when it cannot be read). */
		isMac: onMac,
		permissions: {
			accessibility: {
				check: permission(
					'plugin:macos-permissions|check_accessibility_permission',
					'CheckAccessibility',
					'check accessibility'
				),
				request: permission(
					'plugin:macos-permissions|request_accessibility_permission',
					'RequestAccessibility',
					'request accessibility'
				)
			},
			microphone: {
				check: permission(
					'plugin:macos-permissions|check_microphone_permission',
					'CheckMicrophone',
					'check microphone'
				),
				request: permission(
					'plugin:macos-permissions|request_microphone_permission',
					'RequestMicrophone',
					'request microphone'
				)
			}
		},
		ffmpeg: {
			checkInstalled: (): Promise<Result<boolean, FfmpegError>> =>
				tryAsync({
					try: async () => (await bridge.invoke('execute_command', { command: 'ffmpeg -version' })).code === 0,
					catch: (cause) =>
						FfmpegError.InstallCheckFailed({
							message: `Failed to check FFmpeg installation: ${extractErrorMessage(cause)}`,
							cause
						})
				}),
			/** The blob re-encoded with the given ffmpeg output options (typed by their encoder's extension). */
			compressAudioBlob: (blob: Blob, options: string) => compressAudioBlob(bridge, files, blob, options)
		},
		autostart: {
			isEnabled: async (): Promise<Result<boolean, AutostartError>> => {
				const result = await autostart('plugin:autostart|is_enabled', 'CheckFailed', 'check')();
				return result.error ? result : Ok(result.data === true);
			},
			enable: autostart('plugin:autostart|enable', 'EnableFailed', 'enable'),
			disable: autostart('plugin:autostart|disable', 'DisableFailed', 'disable')
		},
		/** Null when no update is offered. Never downloads or installs anything. */
		checkForUpdate: (): Promise<UpdateHandle | null> => bridge.invoke('plugin:updater|check')
	};
}

export type DesktopServices = ReturnType<typeof createDesktopServices>;
