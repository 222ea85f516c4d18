import { goto } from '$app/navigation';
import { toast } from 'svelte-sonner';
import { listen } from '$lib/bridge';
import { defineMutation, defineQuery, queryClient } from '$lib/query/define';
import { CorvaneErr } from '$lib/result/corvane-error';
import { Ok } from '$lib/result/result';
import { recordingCommands } from '$lib/startup/recording-commands';
import type { PlainToast, StartupDeps } from '$lib/startup/startup-sequence';
import { updateDialog } from '$lib/startup/update-dialog.svelte';
import { desktop, nativeBridge } from './form';
import { desktopServices } from './desktop-services';
import { analytics } from './feedback';
import { notify } from './notify';
import { deviceConfig, settings } from './settings';
import { globalShortcuts, startupHooks } from './shortcuts';
import { startWindowWatchers, trayRpc } from './windows.svelte';
import { whenTrue } from '$lib/startup/when-true.svelte';
import { corvane } from './workspace';

export { runInnerStartup, runOuterStartup, windowRole, startFnKeyListener } from '$lib/startup/startup-sequence';
export { recordingCommands } from '$lib/startup/recording-commands';
export { updateDialog } from '$lib/startup/update-dialog.svelte';

/** The desktop-only query layer of the start-up screens. */
const AUTOSTART_KEY = ['autostart', 'isEnabled'];
// Whatever a switch did, read the real state again.
const rereadAutostart = () => void queryClient.invalidateQueries({ queryKey: AUTOSTART_KEY });

const autostartSwitch = (verb: 'enable' | 'disable', run: () => Promise<{ error: unknown }>) =>
	defineMutation({
		mutationKey: ['autostart', verb],
		resultMutationFn: async () => {
			const r = await run();
			return r.error ? CorvaneErr({ title: `❌ Failed to ${verb} autostart`, serviceError: r.error }) : Ok(undefined);
		},
		onSettled: rereadAutostart
	});

export const desktopRpc = {
	globalShortcuts,
	tray: trayRpc,
	autostart: {
		isEnabled: defineQuery({
			queryKey: AUTOSTART_KEY,
			initialData: false,
			resultQueryFn: async () => {
				const r = await desktopServices.autostart.isEnabled();
				return r.error ? CorvaneErr({ title: '❌ Failed to check autostart status', serviceError: r.error }) : r;
			}
		}),
		enable: autostartSwitch('enable', desktopServices.autostart.enable),
		disable: autostartSwitch('disable', desktopServices.autostart.disable)
	},
	ffmpeg: {
		checkFfmpegInstalled: defineQuery({
			queryKey: ['ffmpeg.checkInstalled'],
			resultQueryFn: async () => {
				const r = await desktopServices.ffmpeg.checkInstalled();
				return r.error ? CorvaneErr({ title: '❌ Error checking FFmpeg installation', serviceError: r.error }) : r;
			},
			staleTime: Infinity
		})
	}
};

export { role } from './window-role';

const plain = (kind: 'warning' | 'info' | 'error') => (t: PlainToast) =>
	void toast[kind](t.title, {
		id: t.id,
		description: t.description,
		duration: t.duration,
		action: t.action ? { label: t.action.label, onClick: () => t.action!.onClick() } : undefined
	});

/** The start-up's view of this window, wired to the live layers. */
export function liveStartupDeps(): StartupDeps {
	return {
		desktop,
		storage: localStorage,
		setting: (key) => settings.get(key as never),
		deviceSetting: (key) => deviceConfig.get(key as never),
		removeDeviceSetting: (key) => deviceConfig.remove(key),
		services: desktopServices,
		ffmpegInstalled: () => desktopRpc.ffmpeg.checkFfmpegInstalled.ensure(),
		initializeFnKeyListener: () => nativeBridge.invoke('initialize_fn_key_listener'),
		listen,
		// The settings live in the workspace database; the recordings' files need not be read first.
		whenSettingsLoaded: () => Promise.all([corvane.idb?.whenLoaded, deviceConfig.whenSecretsLoaded]),
		notifyWelcome: async (m) =>
			(
				await notify.info({
					title: m.title,
					description: m.description,
					persist: true,
					action: { type: 'link', label: m.label, href: m.href }
				})
			).data,
		whenTrue,
		toast: {
			warning: plain('warning'),
			info: plain('info'),
			error: plain('error'),
			dismiss: (id) => toast.dismiss(id)
		},
		navigate: (href) => void goto(href),
		pushToTalk: (state) => void recordingCommands.pushToTalk(state),
		openUpdateDialog: (update) => updateDialog.open(update),
		setWindowGlobals: () => {
			const w = window as unknown as Record<string, unknown>;
			w.commands = recordingCommands;
			w.goto = goto;
		},
		logUsage: () => void analytics.logEvent({ type: 'app_started' }),
		hooks: { ...startupHooks, startWatchers: startWindowWatchers }
	};
}
