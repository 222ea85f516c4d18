import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '$test/memory-storage';
import { Err, Ok } from '$lib/result/result';
import { dropStaleToggleBinding, TOGGLE_BINDING_KEY } from './stale-binding';
import { welcomeMessage } from './welcome';
import { DeviceConfigStore } from '$lib/settings/device-config.svelte';
import { runInnerStartup, runOuterStartup, windowRole, type StartupDeps } from './startup-sequence';
import { parseHistoryLimit } from '$lib/home/history-limit';

const flush = () => new Promise((r) => setTimeout(r, 0));

/** Start-up deps that record every step in one ordered list. */
function harness(
	over: Partial<StartupDeps> = {},
	settings: Record<string, unknown> = {},
	device: Record<string, unknown> = {}
) {
	const steps: string[] = [];
	const listeners = new Map<string, (p: unknown) => void>();
	const storage = new MemoryStorage();
	const s = { 'transcription.service': 'whispercpp', 'transcription.compressionEnabled': false, ...settings };
	const d: Record<string, unknown> = {
		'recording.method': 'native',
		'transcription.whispercpp.modelPath': '',
		...device
	};
	const deps: StartupDeps = {
		desktop: true,
		storage,
		setting: (k) => s[k as keyof typeof s],
		deviceSetting: (k) => d[k],
		removeDeviceSetting: (k) => delete d[k],
		services: {
			permissions: {
				accessibility: { check: async () => (steps.push('accessibility'), Ok(true)), request: async () => Ok(true) },
				microphone: { check: async () => (steps.push('microphone'), Ok(true)), request: async () => Ok(true) }
			},
			checkForUpdate: async () => (steps.push('update'), null)
		},
		ffmpegInstalled: async () => (steps.push('ffmpeg'), Ok(true)),
		initializeFnKeyListener: async () => steps.push('fn-listener'),
		listen: async (event, handler) => {
			steps.push(`listen ${event}`);
			listeners.set(event, handler as (p: unknown) => void);
			return () => (steps.push(`unlisten ${event}`), listeners.delete(event));
		},
		notifyWelcome: (m) => steps.push(`welcome: ${m.description}`),
		toast: {
			warning: (t) => steps.push(`warning: ${t.title}`),
			info: (t) => steps.push(`info: ${t.title}`),
			error: (t) => steps.push(`error: ${t.title}`),
			dismiss: (id) => steps.push(`dismiss ${id.length}`)
		},
		navigate: (href) => steps.push(`goto ${href}`),
		pushToTalk: (state) => steps.push(`ptt ${state}`),
		openUpdateDialog: (u) => steps.push(`update dialog ${u.version}`),
		setWindowGlobals: () => steps.push('globals'),
		logUsage: () => steps.push('usage'),
		log: {
			info: () => {},
			warn: (...a) => steps.push(`warn ${a[0]}`),
			error: (...a) => steps.push(`log error ${a[0]}`)
		},
		...over
	};
	return { deps, steps, storage, listeners };
}

describe('main window start-up', () => {
	it('runs its steps in order, the slow checks after the synchronous ones', async () => {
		const { deps, steps, storage } = harness({
			hooks: {
				registerLocalShortcuts: async () => void steps.push('local shortcuts'),
				registerGlobalShortcuts: async () => void steps.push('global shortcuts'),
				startWatchers: () => (steps.push('watchers'), () => {})
			}
		});
		await runInnerStartup(deps);
		runOuterStartup(deps);
		await flush();
		expect(steps.slice(0, 5)).toEqual([
			'globals',
			'local shortcuts',
			'accessibility',
			'microphone',
			'global shortcuts'
		]);
		// The welcome waits for the stored settings, so it follows the checks that start at once.
		expect(steps).toContain('welcome: Please configure your Whisper C++ model file to get started.');
		expect(storage.getItem('corvane:db-migration')).toBe('done');
		// The fn-key bridge and the watchers come last in the inner part, the usage event after them.
		expect(steps.indexOf('watchers')).toBeLessThan(steps.indexOf('usage'));
		expect(steps.indexOf('listen fn-key-up')).toBeLessThan(steps.indexOf('watchers'));
		expect(steps).toContain('listen navigate-main-window');
		expect(steps).toContain('fn-listener');
		expect(steps).not.toContain('ffmpeg'); // native method + local service: neither hint needs FFmpeg
	});

	it('outside the desktop skips the desktop checks and subscriptions but still welcomes and counts the start', async () => {
		const { deps, steps } = harness({ desktop: false });
		await runInnerStartup(deps);
		runOuterStartup(deps);
		await flush();
		expect(steps.sort()).toEqual([
			'globals',
			'usage',
			'welcome: Please configure your Whisper C++ model file to get started.'
		]);
	});

	it('settles a database-migration marker left pending, and keeps one that is done', async () => {
		for (const before of ['pending', 'done']) {
			const { deps, storage } = harness({ desktop: false });
			storage.setItem('corvane:db-migration', before);
			await runInnerStartup(deps);
			expect(storage.getItem('corvane:db-migration')).toBe('done');
		}
	});

	it('bridges the Fn key to push-to-talk and undoes its subscriptions and toasts on clean-up', async () => {
		const { deps, steps, listeners } = harness({
			services: {
				permissions: {
					accessibility: { check: async () => Ok(false), request: async () => Ok(true) },
					microphone: { check: async () => Ok(true), request: async () => Ok(true) }
				},
				checkForUpdate: async () => null
			}
		});
		const cleanUp = await runInnerStartup(deps);
		await flush();
		expect(steps).toContain('warning: Accessibility Permission Issue');
		expect(steps).not.toContain('fn-listener'); // no grant, no listener
		listeners.get('fn-key-down')!(undefined);
		listeners.get('fn-key-up')!(undefined);
		expect(steps.filter((s) => s.startsWith('ptt'))).toEqual(['ptt Pressed', 'ptt Released']);
		cleanUp();
		expect(steps).toContain('unlisten fn-key-down');
		expect(steps).toContain('unlisten fn-key-up');
		expect(steps.filter((s) => s === 'dismiss 21')).toHaveLength(2);
	});

	it('keeps going past failing checks; an offline update check only logs', async () => {
		const { deps, steps } = harness(
			{
				services: {
					permissions: {
						accessibility: {
							check: async () => Err({ name: 'CheckAccessibility', message: 'x' }),
							request: async () => Ok(true)
						},
						microphone: {
							check: async () => Err({ name: 'CheckMicrophone', message: 'y' }),
							request: async () => Ok(true)
						}
					},
					checkForUpdate: async () => {
						throw 'cannot fetch the update manifest';
					}
				},
				ffmpegInstalled: async () => Err('boom')
			},
			{},
			{ 'recording.method': 'ffmpeg' }
		);
		await runInnerStartup(deps);
		await flush();
		expect(steps).toContain('log error Failed to check accessibility permissions:');
		expect(steps).toContain('log error Failed to check microphone permissions:');
		expect(steps).toContain('warn [Updater] Failed to check for updates:');
		expect(steps.some((s) => s.startsWith('warning:') || s.startsWith('update dialog'))).toBe(false);
		expect(steps).toContain('listen fn-key-down');
	});

	it.each([
		[
			'ffmpeg method, ffmpeg missing',
			{ 'recording.method': 'ffmpeg' },
			{},
			false,
			'warning: FFmpeg Required for FFmpeg Recording Method'
		],
		['ffmpeg method, ffmpeg present', { 'recording.method': 'ffmpeg' }, {}, true, null],
		[
			'native + cloud + compression off',
			{},
			{ 'transcription.service': 'OpenAI' },
			true,
			'info: Enable Compression for Faster Uploads'
		],
		['native + cloud, no ffmpeg', {}, { 'transcription.service': 'OpenAI' }, false, null],
		[
			'native + cloud + compression on',
			{},
			{ 'transcription.service': 'Groq', 'transcription.compressionEnabled': true },
			true,
			null
		],
		['native + local service', {}, { 'transcription.service': 'parakeet' }, true, null]
	])('desktop hints: %s', async (_, device, settings, installed, expected) => {
		const { deps, steps } = harness({ ffmpegInstalled: async () => Ok(installed) }, settings, device);
		await runInnerStartup(deps);
		await flush();
		const hints = steps.filter((s) => /^(warning|info): (FFmpeg|Enable)/.test(s));
		expect(hints).toEqual(expected ? [expected] : []);
	});

	it('opens the update state when an update is offered, and shows nothing', async () => {
		const update = { rid: 1, currentVersion: '0.1.0', version: '0.2.0', date: null, body: null, rawJson: {} };
		const { deps, steps } = harness({
			services: { ...harness().deps.services, checkForUpdate: async () => update }
		});
		await runInnerStartup(deps);
		await flush();
		expect(steps).toContain('update dialog 0.2.0');
	});

	it('navigates only to addresses inside the interface', async () => {
		const { deps, steps, listeners } = harness();
		runOuterStartup(deps);
		await flush();
		for (const path of ['/settings', 'https://example.com', '//evil', 42])
			listeners.get('navigate-main-window')!({ path });
		expect(steps.filter((s) => s.startsWith('goto'))).toEqual(['goto /settings']);
	});

	it.each([
		['main', 'main'],
		[undefined, 'main'],
		['overlay', 'overlay'],
		['transform-clipboard', 'transform-clipboard']
	])('window %s has the role %s', (label, role) => expect(windowRole(label)).toBe(role));
});

describe('start-up decisions on settings that are still loading', () => {
	// The stores read as their defaults until the workspace database and the credential store answer.
	function loading(stored: { settings?: Record<string, unknown>; device?: Record<string, unknown> }) {
		const s: Record<string, unknown> = {
			'transcription.service': 'whispercpp',
			'transcription.compressionEnabled': false
		};
		const d: Record<string, unknown> = { 'recording.method': 'native' };
		let load!: () => void;
		const watchers: { check: () => boolean; then: () => void }[] = [];
		const h = harness({
			setting: (k) => s[k],
			deviceSetting: (k) => d[k],
			whenSettingsLoaded: () =>
				new Promise<void>((resolve) => {
					load = () => {
						Object.assign(s, stored.settings);
						Object.assign(d, stored.device);
						resolve();
					};
				}),
			notifyWelcome: (m) => (h.steps.push(`welcome: ${m.description}`), 'welcome-id'),
			whenTrue: (check, then) => (watchers.push({ check, then }), () => {}),
			toast: {
				warning: (t) => h.steps.push(`warning: ${t.title}`),
				info: (t) => h.steps.push(`info: ${t.title}`),
				error: (t) => h.steps.push(`error: ${t.title}`),
				dismiss: (id) => h.steps.push(`dismiss ${id}`)
			}
		});
		const shown = () => h.steps.filter((x) => /^(welcome|info|dismiss)/.test(x));
		const settingsChanged = () => watchers.forEach((w) => w.check() && w.then());
		return { ...h, load: () => load(), shown, device: d, settingsChanged };
	}

	it.each([
		[
			'a returning Parakeet user',
			{ 'transcription.service': 'parakeet' },
			{ 'transcription.parakeet.modelPath': '/m/parakeet' },
			[]
		],
		[
			'a returning Groq user',
			{ 'transcription.service': 'Groq' },
			{ 'apiKeys.groq': 'gsk_x' },
			['info: Enable Compression for Faster Uploads']
		],
		['a new user', {}, {}, ['welcome: Please configure your Whisper C++ model file to get started.']]
	])('%s is greeted or hinted by what is stored', async (_, settings, device, expected) => {
		const { deps, load, shown } = loading({ settings, device });
		await runInnerStartup(deps);
		await flush();
		expect(shown()).toEqual([]);
		load();
		await flush();
		expect(shown()).toEqual(expected);
	});

	it('takes the welcome away once the selected service is set up', async () => {
		const { deps, load, shown, device, settingsChanged } = loading({});
		await runInnerStartup(deps);
		load();
		await flush();
		settingsChanged();
		expect(shown()).toEqual(['welcome: Please configure your Whisper C++ model file to get started.']);
		device['transcription.whispercpp.modelPath'] = '/m/ggml-tiny.en.bin';
		settingsChanged();
		expect(shown().at(-1)).toBe('dismiss welcome-id');
	});

	it('decides on the defaults when the stored settings fail to load', async () => {
		const { deps, steps } = harness({ whenSettingsLoaded: () => Promise.reject(new Error('no database')) });
		await runInnerStartup(deps);
		await flush();
		expect(steps).toContain('welcome: Please configure your Whisper C++ model file to get started.');
	});
});

describe('stale toggle binding', () => {
	// The device configuration has read the stored text before the start-up looks at it.
	const withStored = (stored: string | null) => {
		const storage = new MemoryStorage();
		if (stored !== null) storage.setItem(TOGGLE_BINDING_KEY, JSON.stringify(stored));
		const config = new DeviceConfigStore({ storage, secrets: null, mac: false });
		return { storage, config };
	};

	it.each([
		['Control+Shift+Return', true],
		['Control+Space', true],
		['Control+;', true],
		['Option+R', true],
		['F7', true],
		['Control+Shift+F5', true],
		['Control+Shift+F9', false],
		['Control+Shift+F8', false]
	])('%s dropped: %s', (stored, dropped) => {
		const { storage, config } = withStored(stored);
		const log = vi.fn();
		expect(dropStaleToggleBinding(storage, () => config.remove('shortcuts.global.toggleManualRecording'), log)).toBe(
			dropped ? JSON.stringify(stored) : null
		);
		expect(storage.getItem(TOGGLE_BINDING_KEY)).toBe(dropped ? null : JSON.stringify(stored));
		// What this window registers now: the default at once, not the stale text until the next start.
		expect(config.get('shortcuts.global.toggleManualRecording')).toBe(dropped ? 'Control+Shift+F8' : stored);
		expect(log).toHaveBeenCalledTimes(dropped ? 1 : 0);
	});

	it('does nothing without a stored binding', () => {
		const { storage, config } = withStored(null);
		const remove = vi.fn();
		expect(dropStaleToggleBinding(storage, remove, vi.fn())).toBeNull();
		expect(remove).not.toHaveBeenCalled();
		expect(config.get('shortcuts.global.toggleManualRecording')).toBe('Control+Shift+F8');
	});
});

describe('welcome message', () => {
	const ask = (what: string) => `Please configure your ${what} to get started.`;
	it.each([
		['whispercpp', {}, ask('Whisper C++ model file')],
		['whispercpp', { 'transcription.whispercpp.modelPath': '/m/ggml-tiny.en.bin' }, null],
		['moonshine', { 'transcription.moonshine.modelPath': '  ' }, ask('Moonshine model file')],
		['OpenAI', {}, ask('OpenAI API key')],
		['Mistral', { 'apiKeys.mistral': '' }, ask('Mistral AI API key')],
		['Groq', { 'apiKeys.groq': 'gsk' }, null],
		['speaches', { 'transcription.speaches.baseUrl': '' }, ask('Speaches server URL')],
		['speaches', { 'transcription.speaches.baseUrl': 'http://localhost:8000' }, null],
		['gone-service', {}, 'Please select a transcription service to get started.']
	])('%s with %o', (service, device, expected) => {
		const message = welcomeMessage(service, (k) => (device as Record<string, unknown>)[k]);
		expect(message?.description ?? null).toBe(expected);
		if (message)
			expect(message).toMatchObject({
				title: 'Welcome to VoxQuill!',
				href: '/settings/transcription',
				label: 'Configure'
			});
	});
});

describe('history limit input', () => {
	it.each([
		['5', 5],
		[' 12 ', 12],
		['501', 501],
		['0', null],
		['-3', null],
		['2.5', null],
		['1e2', null],
		['abc', null],
		['', null],
		['99999999999999999999', null]
	])('%j gives %j', (input, expected) => expect(parseHistoryLimit(input)).toBe(expected));
});
