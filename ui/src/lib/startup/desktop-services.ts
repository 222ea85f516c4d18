import type { NativeBridge } from '$lib/bridge';
import type { CommandName, UpdateInfo } from '$lib/bridge/commands';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, tryAsync, type Result } from '$lib/result/result';

export type UpdateHandle = UpdateInfo;

const PermissionError = defineErrors<{
	CheckAccessibility: { cause: unknown };
	RequestAccessibility: { cause: unknown };
	CheckMicrophone: { cause: unknown };
	RequestMicrophone: { cause: unknown };
}>(['CheckAccessibility', 'RequestAccessibility', 'CheckMicrophone', 'RequestMicrophone']);
export type PermissionError = TaggedError<'CheckAccessibility' | 'RequestAccessibility' | 'CheckMicrophone' | 'RequestMicrophone'>;

const FfmpegError = defineErrors<{ InstallCheckFailed: { cause: unknown } }>(['InstallCheckFailed']);
export type FfmpegError = TaggedError<'InstallCheckFailed'>;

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
export function createDesktopServices(bridge: NativeBridge, platform: () => Promise<string>) {
	let isMac: Promise<boolean> | null = null;
	const onMac = () => (isMac ??= platform().then((p) => p === 'macos', () => false));

	const permission = <Tag extends 'CheckAccessibility' | 'RequestAccessibility' | 'CheckMicrophone' | 'RequestMicrophone'>(
		command: CommandName,
		tag: Tag,
		what: string
	) => async (): Promise<Result<boolean, PermissionError>> => {
		if (!(await onMac())) return Ok(true);
		return tryAsync({
			try: async () => (await bridge.invoke(command as 'plugin:macos-permissions|check_accessibility_permission')) === true,
			catch: (cause) => PermissionError[tag]({ message: `Failed to ${what} permissions: ${extractErrorMessage(cause)}`, cause })
		});
	};

	const autostart = <Tag extends 'CheckFailed' | 'EnableFailed' | 'DisableFailed'>(
		command: 'plugin:autostart|is_enabled' | 'plugin:autostart|enable' | 'plugin:autostart|disable',
		tag: Tag,
		what: string
	) => () =>
		tryAsync({
			try: () => bridge.invoke(command) as Promise<unknown>,
			catch: (cause) => AutostartError[tag]({ message: `Failed to ${what} autostart: ${extractErrorMessage(cause)}`, cause })
		});

	return {
		/** Whether the system is macOS, read once from the OS plugin (false when it cannot be read). */
		isMac: onMac,
		permissions: {
			accessibility: {
				check: permission('plugin:macos-permissions|check_accessibility_permission', 'CheckAccessibility', 'check accessibility'),
				request: permission('plugin:macos-permissions|request_accessibility_permission', 'RequestAccessibility', 'request accessibility')
			},
			microphone: {
				check: permission('plugin:macos-permissions|check_microphone_permission', 'CheckMicrophone', 'check microphone'),
				request: permission('plugin:macos-permissions|request_microphone_permission', 'RequestMicrophone', 'request microphone')
			}
		},
		ffmpeg: {
			checkInstalled: (): Promise<Result<boolean, FfmpegError>> =>
				tryAsync({
					try: async () => (await bridge.invoke('execute_command', { command: 'ffmpeg -version' })).code === 0,
					catch: (cause) =>
						FfmpegError.InstallCheckFailed({ message: `Failed to check FFmpeg installation: ${extractErrorMessage(cause)}`, cause })
				})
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
