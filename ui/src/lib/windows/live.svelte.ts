import { QueryObserver } from '@tanstack/svelte-query';
import { bridge, isDesktop, type Unlisten } from '$lib/bridge';
import { whisperModelId } from '$lib/components/home/whisper-model';
import { defineMutation, queryClient } from '$lib/query/define';
import { recorder, vadRecorder } from '$lib/recorder';
import type { RecorderState } from '$lib/recorder/types';
import { deviceConfig, settings } from '$lib/registry/settings';
import { CorvaneErr } from '$lib/result/corvane-error';
import { Ok } from '$lib/result/result';
import { recordingCommands } from '$lib/startup/recording-commands';
import { mainWindowOnTop } from './always-on-top';
import { OverlayPublisher } from './overlay-link';
import { overlayVisible, type OverlayStatus } from './overlay-status';
import { OverlayWindow } from './overlay-window';
import { TrayIconService } from './tray-icon-service';
import { TRAY_CLICK_EVENT, TRAY_MENU_EVENT } from './tray-icon-service';
import type { TrayState } from './tray-menu';
import { startTrayWatcher } from './tray-watcher';
import { transformClipboardWindow } from './transform-clipboard-window';

const invoke: ReturnType<typeof bridge>['invoke'] = (...a) => bridge().invoke(...a);

/** A plain event on this window (the pipeline announces its progress this way). */
export function onWindowEvent(name: string, handler: () => void): Unlisten {
	window.addEventListener(name, handler);
	return () => window.removeEventListener(name, handler);
}

/** Every known value of a recorder-state query of its own, the current one first. */
function watchRecorderState(onValue: (state: RecorderState) => void): Unlisten {
	const observer = new QueryObserver(queryClient, recorder.getRecorderState.options() as never);
	const deliver = (data: unknown) => {
		if (data === 'IDLE' || data === 'RECORDING') onValue(data);
	};
	deliver(observer.getCurrentResult().data);
	return observer.subscribe((result) => deliver(result.data));
}

async function showMainWindow(): Promise<void> {
	await invoke('plugin:window|show', { label: 'main' }).catch((e) => console.warn('[Tray] Failed to show the main window:', e));
	// The main window may not take the focus itself; it is then shown without it.
	await invoke('plugin:window|set_focus', { label: 'main' }).catch(() => undefined);
}

export const trayIconService = new TrayIconService(
	{
		trayById: (id) => invoke('plugin:tray|get_by_id', { id }),
		newTray: (options) => invoke('plugin:tray|new', { options, handler: TRAY_CLICK_EVENT }),
		newMenu: (items) => invoke('plugin:menu|new', { kind: 'Menu', options: { items }, handler: TRAY_MENU_EVENT }),
		setMenu: async (rid, menu) => void (await invoke('plugin:tray|set_menu', { rid, menu })),
		setIcon: async (rid, icon) => void (await invoke('plugin:tray|set_icon', { rid, icon })),
		setTooltip: async (rid, tooltip) => void (await invoke('plugin:tray|set_tooltip', { rid, tooltip })),
		release: async (rid) => void (await invoke('plugin:resources|close', { rid })),
		// 11: the resource folder, where the bundled state icons are.
		resource: (path) => invoke('plugin:path|resolve_directory', { directory: 11, path }),
		listen: (event, handler) => bridge().listen(event, handler)
	},
	{
		showMainWindow,
		startDictation: () => recordingCommands.toggleManualRecording(),
		quit: async () => void (await invoke('plugin:process|exit', { code: 0 }))
	}
);

/** The tray's query layer (desktop only). */
export const trayRpc = {
	setTrayState: defineMutation({
		mutationKey: ['tray', 'setTrayState'],
		resultMutationFn: async ({ state }: { state: TrayState }) => {
			const r = await trayIconService.setTrayState(state);
			return r.error ? CorvaneErr({ title: '⚠️ Failed to set tray state', serviceError: r.error }) : Ok(undefined);
		}
	}),
	setTrayIcon: defineMutation({
		mutationKey: ['tray', 'setTrayIcon'],
		resultMutationFn: async ({ icon }: { icon: TrayState }) => {
			const r = await trayIconService.setTrayIcon(icon);
			return r.error ? CorvaneErr({ title: '⚠️ Failed to set tray icon', serviceError: r.error }) : Ok(undefined);
		}
	})
};

function startTray(): Unlisten {
	return startTrayWatcher({
		watchRecorderState,
		onWindowEvent,
		setTrayState: async (state) => {
			const r = await trayRpc.setTrayState({ state });
			if (r.error) console.warn('[Tray]', r.error);
		},
		updateContext: (fields) => trayIconService.updateContext(fields),
		context: () => ({
			shortcut: (deviceConfig.get('shortcuts.global.toggleManualRecording' as never) as string | null) || 'Command+Shift+F8',
			model: whisperModelId(deviceConfig.get('transcription.whispercpp.modelPath')),
			autoPaste: settings.get('output.transcription.cursor')
		})
	});
}

function startAlwaysOnTop(): Unlisten {
	let manual = $state<RecorderState>('IDLE');
	let retranscribing = $state(false);
	const running = () => queryClient.isMutating({ mutationKey: ['transcription', 'isTranscribing'] }) > 0;
	retranscribing = running();
	const stopCount = queryClient.getMutationCache().subscribe(() => (retranscribing = running()));
	const stopEffects = $effect.root(() => {
		$effect(() => {
			// Its recorder query runs only while manual recording is the mode.
			if (settings.get('recording.mode') !== 'manual') {
				manual = 'IDLE';
				return;
			}
			return watchRecorderState((s) => (manual = s));
		});
		$effect(() => {
			const value = mainWindowOnTop(settings.get('ui.alwaysOnTop'), { recorder: manual, vad: vadRecorder.state, retranscribing });
			// A refusal leaves the window as it is; nothing is shown.
			void invoke('plugin:window|set_always_on_top', { value }).catch(() => undefined);
		});
	});
	return () => {
		stopCount();
		stopEffects();
	};
}

/** The main window's watchers for the tray and its own always-on-top flag (desktop only). */
export function startWindowWatchers(): Unlisten {
	if (!isDesktop()) return () => {};
	const stops = [startTray(), startAlwaysOnTop()];
	return () => stops.forEach((s) => s());
}

let publisher: OverlayPublisher | null = null;
const overlayWindow = new OverlayWindow(
	{
		labels: () => invoke('plugin:window|get_all_windows'),
		show: (label) => invoke('plugin:window|show', { label }),
		setAlwaysOnTop: (label, value) => invoke('plugin:window|set_always_on_top', { label, value }),
		hide: (label) => invoke('plugin:window|hide', { label })
	},
	(m, e) => console.warn(m, e)
);

/** The home page's states, to the overlay window: what it shows and whether it is on screen. */
export function showOverlayStatus(status: OverlayStatus): void {
	if (!isDesktop()) return;
	publisher ??= new OverlayPublisher();
	publisher.publish(status);
	void overlayWindow.sync(overlayVisible(status));
}

/** The home page's history toggle: a taller window while the history shows. */
export async function resizeForHistory(shown: boolean): Promise<void> {
	if (!isDesktop()) return;
	try {
		await invoke('plugin:window|set_size', { value: { width: 500, height: shown ? 1100 : 850 } });
	} catch (error) {
		console.error('Failed to resize window:', error);
	}
}

/** The transform-clipboard window, as the main window and the window itself reach it. */
export const transformClipboard = transformClipboardWindow({
	labels: () => invoke('plugin:window|get_all_windows'),
	isVisible: (label) => invoke('plugin:window|is_visible', { label }),
	show: (label) => invoke('plugin:window|show', { label }),
	hide: (label) => invoke('plugin:window|hide', { label }),
	create: (options) => invoke('plugin:webview|create_webview_window', { options }),
	emitTo: (label, event) => bridge().emitTo(label, event),
	log: { error: (m, e) => console.error(m, e) }
});

