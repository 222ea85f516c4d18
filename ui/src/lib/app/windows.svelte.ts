import { QueryObserver } from '@tanstack/svelte-query';
import type { Unlisten } from '$lib/bridge';
import { sideWork } from '$lib/bridge/side-work';
import { whisperModelId } from '$lib/home/whisper-model';
import { defineMutation, queryClient } from '$lib/query/define';
import type { RecorderState } from '$lib/recorder/types';
import { CorvaneErr } from '$lib/result/corvane-error';
import { Ok } from '$lib/result/result';
import { mainWindowOnTop } from '$lib/windows/always-on-top';
import { OverlayPublisher } from '$lib/windows/overlay-link';
import { overlayVisible, type OverlayStatus } from '$lib/windows/overlay-status';
import { OverlayWindow } from '$lib/windows/overlay-window';
import type { TrayState } from '$lib/windows/tray-menu';
import { startTrayWatcher } from '$lib/windows/tray-watcher';
import { transformClipboardWindow } from '$lib/windows/transform-clipboard-window';
import { desktop, nativeBridge } from './form';
import { trayIconService } from './desktop-services';
import { recorder, vadRecorder } from './recorder';
import { deviceConfig, settings } from './settings';

const invoke: typeof nativeBridge.invoke = (...a) => nativeBridge.invoke(...a);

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
		// The tray follows a dictation after its urgent calls, never in front of them.
		setTrayState: (state) =>
			sideWork.run(async () => {
				const r = await trayRpc.setTrayState({ state });
				if (r.error) console.warn('[Tray]', r.error);
			}),
		updateContext: (fields) => sideWork.run(() => trayIconService.updateContext(fields)),
		context: () => ({
			shortcut:
				(deviceConfig.get('shortcuts.global.toggleManualRecording' as never) as string | null) || 'Command+Shift+F8',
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
			const value = mainWindowOnTop(settings.get('ui.alwaysOnTop'), {
				recorder: manual,
				vad: vadRecorder.state,
				retranscribing
			});
			// A refusal leaves the window as it is; nothing is shown.
			void sideWork.run(() => invoke('plugin:window|set_always_on_top', { value })).catch(() => undefined);
		});
	});
	return () => {
		stopCount();
		stopEffects();
	};
}

/** The main window's watchers for the tray and its own always-on-top flag (desktop only). */
export function startWindowWatchers(): Unlisten {
	if (!desktop) return () => {};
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
	if (!desktop) return;
	publisher ??= new OverlayPublisher();
	publisher.publish(status);
	const visible = overlayVisible(status);
	void sideWork.run(() => overlayWindow.sync(visible));
}

/** The home page's history toggle: a taller window while the history shows. */
export async function resizeForHistory(shown: boolean): Promise<void> {
	if (!desktop) return;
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
	emitTo: (label, event) => nativeBridge.emitTo(label, event),
	log: { error: (m, e) => console.error(m, e) }
});
