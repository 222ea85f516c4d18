import { sideWork } from '$lib/bridge/side-work';
import { createDesktopServices } from '$lib/startup/desktop-services';
import { createFfmpegRecorder } from '$lib/recorder/ffmpeg-recorder';
import { createNativeRecorder } from '$lib/recorder/native-recorder';
import type { FfmpegPlatform } from '$lib/recorder/ffmpeg-command';
import { GlobalShortcutManager } from '$lib/shortcuts/global-shortcut-manager';
import { recordingCommands } from '$lib/startup/recording-commands';
import { TrayIconService, TRAY_CLICK_EVENT, TRAY_MENU_EVENT } from '$lib/windows/tray-icon-service';
import { files, nativeBridge as b } from './form';
import { services } from './services';

export const ffmpegPlatform: FfmpegPlatform =
	typeof navigator !== 'undefined' && /Mac/i.test(navigator.userAgent) ? 'macos' : 'linux';

async function showMainWindow(focus: boolean): Promise<void> {
	// The main window may not call set_focus; showing it gives it the focus unless asked not to.
	await b
		.invoke('plugin:window|show', { label: 'main', focus })
		.catch((e) => console.warn('[Tray] Failed to show the main window:', e));
}

const tray = new TrayIconService(
	{
		trayById: (id) => b.invoke('plugin:tray|get_by_id', { id }),
		newTray: (options) => b.invoke('plugin:tray|new', { options, handler: TRAY_CLICK_EVENT }),
		newItem: (item) => b.invoke('plugin:menu|new', { kind: 'MenuItem', options: item, handler: TRAY_MENU_EVENT }),
		newMenu: (items) => b.invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler: TRAY_MENU_EVENT }),
		setText: async (rid, text) => void (await b.invoke('plugin:menu|set_text', { rid, text })),
		setMenu: async (rid, menu) => void (await b.invoke('plugin:tray|set_menu', { rid, menu })),
		setIcon: async (rid, icon) => void (await b.invoke('plugin:tray|set_icon', { rid, icon })),
		setTooltip: async (rid, tooltip) => void (await b.invoke('plugin:tray|set_tooltip', { rid, tooltip })),
		release: async (rid) => void (await b.invoke('plugin:resources|close', { rid })),
		// 11: the resource folder, where the bundled state icons are.
		resource: (path) => b.invoke('plugin:path|resolve_directory', { directory: 11, path }),
		listen: (event, handler) => b.listen(event, handler)
	},
	{
		showMainWindow,
		startDictation: () => recordingCommands.toggleManualRecording(),
		quit: async () => void (await b.invoke('plugin:process|exit', { code: 0 }))
	}
);

/**
 * The facilities only the application has: launch at login, outside commands, FFmpeg, the tray,
 * global shortcuts, the permission checks and the two native recorders.
 */
export const desktopServices = {
	...createDesktopServices(b, services.os.platform, files),
	command: {
		/** Runs a command line to its end (split into words by the core, never by a shell). */
		execute: (command: string) => b.invoke('execute_command', { command })
	},
	tray,
	globalShortcuts: new GlobalShortcutManager(() => b),
	nativeRecorder: createNativeRecorder({ bridge: b, files, later: (work) => sideWork.run(work) }),
	ffmpegRecorder: createFfmpegRecorder({ bridge: b, files, platform: ffmpegPlatform })
};

export const trayIconService = desktopServices.tray;
