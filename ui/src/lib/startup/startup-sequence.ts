import { nanoid } from 'nanoid';
import { extractErrorMessage } from '$lib/result/errors';
import type { Result } from '$lib/result/result';
import type { Unlisten } from '$lib/bridge';
import { dropStaleToggleBinding } from './stale-binding';
import { isLocalService } from '$lib/transcription/service-catalogue';
import { welcomeMessage, type WelcomeMessage } from './welcome';
import type { DesktopServices, UpdateHandle } from './desktop-services';

// The layouts read a window's role before the first paint; the sequence itself comes after it.
export { windowRole, type WindowRole } from './window-role';

export const DB_MIGRATION_KEY = 'corvane:db-migration';
const TOGGLE_SETTING = 'shortcuts.global.toggleManualRecording';

export type PlainToast = {
	id?: string;
	title: string;
	description: string;
	/** Milliseconds, or Infinity to stay until dismissed. */
	duration: number;
	action?: { label: string; onClick: () => void };
};

export type StartupDeps = {
	/** Whether this window has the desktop framework behind it. */
	desktop: boolean;
	storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
	setting: (key: string) => unknown;
	deviceSetting: (key: string) => unknown;
	/** Removes a stored device setting through its store, so its default applies at once. */
	removeDeviceSetting: (key: 'shortcuts.global.toggleManualRecording') => void;
	services: Pick<DesktopServices, 'permissions' | 'checkForUpdate'>;
	/** The cached FFmpeg check: one execution shared by its callers. */
	ffmpegInstalled: () => Promise<Result<boolean, unknown>>;
	initializeFnKeyListener: () => Promise<unknown>;
	listen: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
	/**
	 * Resolves once the stored settings have been read: the workspace from its database and the
	 * API keys from the credential store. Until then every setting reads as its default.
	 */
	whenSettingsLoaded?: () => Promise<unknown>;
	/** The welcome message goes through the notification layer (toast, log and system); answers its id. */
	notifyWelcome: (message: WelcomeMessage) => unknown;
	/** Calls `then` once `check` holds, following the settings it reads; answers a stop. */
	whenTrue?: (check: () => boolean, then: () => void) => Unlisten;
	toast: {
		warning: (t: PlainToast) => void;
		info: (t: PlainToast) => void;
		error: (t: PlainToast) => void;
		dismiss: (id: string) => void;
	};
	navigate: (href: string) => void;
	pushToTalk: (state: 'Pressed' | 'Released') => void;
	openUpdateDialog: (update: UpdateHandle) => void;
	setWindowGlobals: () => void;
	logUsage: () => void;
	/** Steps that belong to other layers (shortcuts, tray and window watchers) join here. */
	hooks?: {
		registerLocalShortcuts?: () => Promise<unknown>;
		registerGlobalShortcuts?: () => Promise<unknown>;
		startWatchers?: () => Unlisten;
		startLocalKeyListener?: () => Unlisten;
	};
	log?: { info: (...a: unknown[]) => void; warn: (...a: unknown[]) => void; error: (...a: unknown[]) => void };
};

const consoleLog = { info: console.info, warn: console.warn, error: console.error };

/** Subscriptions made while starting, undone together when the layout goes away. */
class Subscriptions {
	#done = false;
	#undo: Unlisten[] = [];
	add(pending: Promise<Unlisten> | Unlisten, log: StartupDeps['log'] & object, what: string): void {
		Promise.resolve(pending).then(
			(unlisten) => (this.#done ? unlisten() : this.#undo.push(unlisten)),
			(error) => log.warn(`Failed to subscribe to ${what}:`, error)
		);
	}
	dispose(): void {
		this.#done = true;
		for (const u of this.#undo.splice(0)) u();
	}
}

async function checkAccessibility(deps: StartupDeps, log: NonNullable<StartupDeps['log']>, toastIds: string[]) {
	const id = nanoid();
	toastIds.push(id);
	const { data: granted, error } = await deps.services.permissions.accessibility.check();
	if (error) return log.error('Failed to check accessibility permissions:', error);
	if (!granted) {
		return deps.toast.warning({
			id,
			title: 'Accessibility Permission Issue',
			description:
				'VoxQuill needs accessibility permissions. This often requires removing and re-adding the app after updates.',
			duration: Infinity,
			action: {
				label: 'View Guide',
				onClick: () => {
					deps.navigate('/macos-enable-accessibility');
					deps.toast.dismiss(id);
				}
			}
		});
	}
	await startFnKeyListener(deps.initializeFnKeyListener, log);
}

/** Starts the native Fn-key listener; a failure only goes to the log. */
export async function startFnKeyListener(initialize: () => Promise<unknown>, log = consoleLog): Promise<void> {
	try {
		await initialize();
		log.info('[FnKeyListener] Standalone Fn key listener initialized successfully.');
	} catch (error) {
		log.error('[FnKeyListener] Failed to initialize Fn key listener:', error);
	}
}

async function checkMicrophone(deps: StartupDeps, log: NonNullable<StartupDeps['log']>, toastIds: string[]) {
	const id = nanoid();
	toastIds.push(id);
	const { data: granted, error } = await deps.services.permissions.microphone.check();
	if (error) return log.error('Failed to check microphone permissions:', error);
	if (granted) return;
	deps.toast.info({
		id,
		title: 'Microphone Permission Required',
		description: 'VoxQuill needs microphone access to record audio',
		duration: Infinity,
		action: {
			label: 'Enable Permission',
			onClick: async () => {
				const { error } = await deps.services.permissions.microphone.request();
				if (error) {
					deps.toast.error({
						title: 'Failed to request microphone permission',
						description: extractErrorMessage(error),
						duration: 5000
					});
					return;
				}
				deps.toast.dismiss(id);
			}
		} as PlainToast['action']
	});
}

async function ffmpegMethodWarning(deps: StartupDeps) {
	if (deps.deviceSetting('recording.method') !== 'ffmpeg') return;
	const { data: installed, error } = await deps.ffmpegInstalled();
	if (error || installed) return;
	deps.toast.warning({
		title: 'FFmpeg Required for FFmpeg Recording Method',
		description: 'You have selected FFmpeg as your recording method, but FFmpeg is not installed.',
		duration: 15000,
		action: { label: 'Install FFmpeg', onClick: () => deps.navigate('/install-ffmpeg') }
	});
}

async function compressionHint(deps: StartupDeps, settled: Promise<unknown>) {
	await settled;
	if (deps.deviceSetting('recording.method') !== 'native') return;
	if (isLocalService(String(deps.setting('transcription.service')))) return;
	if (deps.setting('transcription.compressionEnabled')) return;
	const { data: installed } = await deps.ffmpegInstalled();
	if (!installed) return;
	deps.toast.info({
		title: 'Enable Compression for Faster Uploads',
		description:
			'You are recording natively and transcribing in the cloud: enable audio compression to make the files smaller and the uploads faster.',
		duration: 10000,
		action: { label: 'Go to Transcription Settings', onClick: () => deps.navigate('/settings/transcription') }
	});
}

/**
 * The welcome message, decided on the stored settings rather than the defaults they read as while
 * loading. It goes away by itself once the selected service is set up.
 */
async function welcome(deps: StartupDeps, settled: Promise<unknown>): Promise<Unlisten> {
	const none = () => {};
	await settled;
	const current = () => welcomeMessage(String(deps.setting('transcription.service')), deps.deviceSetting);
	const message = current();
	if (!message) return none;
	const id = await deps.notifyWelcome(message);
	if (typeof id !== 'string' || !deps.whenTrue) return none;
	return deps.whenTrue(
		() => current() === null,
		() => deps.toast.dismiss(id)
	);
}

async function updateCheck(deps: StartupDeps, log: NonNullable<StartupDeps['log']>) {
	try {
		const update = await deps.services.checkForUpdate();
		if (update) deps.openUpdateDialog(update);
	} catch (error) {
		// Offline or unverifiable is the usual case: nothing is shown and nothing installed.
		log.warn('[Updater] Failed to check for updates:', error);
	}
}

/**
 * The main window's start-up once its page is on screen. Steps run in order; the ones marked
 * "not awaited" let the next start while they go on, and no step's failure stops the others.
 * Answers the clean-up for when the layout goes away.
 */
export async function runInnerStartup(deps: StartupDeps): Promise<() => void> {
	const log = deps.log ?? consoleLog;
	const subs = new Subscriptions();
	const toastIds: string[] = [];
	const guard = (what: string, p: Promise<unknown> | undefined) => void p?.catch((e) => log.error(what, e));

	deps.setWindowGlobals();
	dropStaleToggleBinding(
		deps.storage,
		() => deps.removeDeviceSetting(TOGGLE_SETTING),
		(m, d) => log.info(m, d)
	);
	guard('Failed to register local shortcuts:', deps.hooks?.registerLocalShortcuts?.());

	// A failed load leaves the defaults in place: decide on those rather than not at all.
	const settled = Promise.resolve(deps.whenSettingsLoaded?.()).catch((e) =>
		log.warn('[Startup] Stored settings did not load; deciding on the defaults:', e)
	);
	subs.add(welcome(deps, settled), log, 'the settings for the welcome message');

	if (deps.desktop) {
		guard('Accessibility check failed:', checkAccessibility(deps, log, toastIds));
		guard('Microphone check failed:', checkMicrophone(deps, log, toastIds));
	}

	// Every record already lives in the workspace: a marker an older version left "pending" has
	// nothing left to move either.
	if (deps.storage.getItem(DB_MIGRATION_KEY) !== 'done') deps.storage.setItem(DB_MIGRATION_KEY, 'done');

	if (deps.desktop) {
		guard('Failed to register global shortcuts:', deps.hooks?.registerGlobalShortcuts?.());
		guard('FFmpeg check failed:', ffmpegMethodWarning(deps));
		guard('FFmpeg check failed:', compressionHint(deps, settled));
		guard('Update check failed:', updateCheck(deps, log));
		subs.add(
			deps.listen('fn-key-down', () => {
				log.info('[FnKeyListener] fn-key-down event received from backend');
				deps.pushToTalk('Pressed');
			}),
			log,
			'fn-key-down'
		);
		subs.add(
			deps.listen('fn-key-up', () => {
				log.info('[FnKeyListener] fn-key-up event received from backend');
				deps.pushToTalk('Released');
			}),
			log,
			'fn-key-up'
		);
	}
	const stopWatchers = deps.hooks?.startWatchers?.();

	return () => {
		subs.dispose();
		stopWatchers?.();
		for (const id of toastIds) deps.toast.dismiss(id);
	};
}

/** The outer part, after the inner one: the key listener, the usage event and navigation requests. */
export function runOuterStartup(deps: StartupDeps): () => void {
	const log = deps.log ?? consoleLog;
	const subs = new Subscriptions();
	const stopKeys = deps.hooks?.startLocalKeyListener?.();
	deps.logUsage();
	if (deps.desktop) {
		subs.add(
			deps.listen<{ path?: unknown }>('navigate-main-window', (payload) => {
				// Only addresses inside the interface: another window may not send this one elsewhere.
				const path = payload?.path;
				if (typeof path === 'string' && path.startsWith('/') && !path.startsWith('//')) deps.navigate(path);
			}),
			log,
			'navigate-main-window'
		);
	}
	return () => {
		stopKeys?.();
		subs.dispose();
	};
}
