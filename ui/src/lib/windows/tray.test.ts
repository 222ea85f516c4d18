import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TrayIconService, TRAY_CLICK_EVENT, TRAY_MENU_EVENT, type TrayPlatform } from './tray-icon-service';
import { initialTrayContext, trayMenu, type TrayState } from './tray-menu';
import { startTrayWatcher } from './tray-watcher';

/** A native tray that records what it was asked to show. */
function fakeTray(existing: [number, string] | null = null) {
	const listeners = new Map<string, (p: unknown) => void>();
	const state = {
		trays: 0,
		icon: '',
		tooltip: '',
		menu: [] as string[],
		menus: new Map<number, string[]>(),
		released: [] as number[]
	};
	let rid = 10;
	const items = new Map<number, string>();
	const calls: string[] = [];
	const platform: TrayPlatform = {
		trayById: async () => existing,
		newTray: async (o) => {
			state.trays++;
			state.icon = o.icon;
			state.tooltip = o.tooltip;
			state.menu = state.menus.get(o.menu[0])!;
			return [1, o.id];
		},
		newItem: async (item) => {
			calls.push('newItem');
			items.set(++rid, item.text);
			return [rid, item.id];
		},
		// A menu shows its items as they are now, so a changed text shows at once.
		newMenu: async (refs) => {
			calls.push('newMenu');
			state.menus.set(++rid, refs.map(([r]) => r) as unknown as string[]);
			return [rid, `menu-${rid}`];
		},
		setText: async (r, text) => void (calls.push('setText'), items.set(r, text)),
		setMenu: async (_t, m) => void (calls.push('setMenu'), (state.menu = state.menus.get(m[0])!)),
		setIcon: async (_t, path) => void (calls.push('setIcon'), (state.icon = path)),
		setTooltip: async (_t, tip) => void (calls.push('setTooltip'), (state.tooltip = tip)),
		release: async (r) => void state.released.push(r),
		resource: async (p) => (calls.push('resource'), `/res/${p}`),
		listen: async (event, handler) => void listeners.set(event, handler as (p: unknown) => void)
	};
	const actions = {
		showMainWindow: vi.fn(async (_focus: boolean) => {}),
		startDictation: vi.fn(async () => {}),
		quit: vi.fn(async () => {})
	};
	const logs: string[] = [];
	const service = new TrayIconService(platform, actions, (m) => logs.push(m));
	const click = (event: string, payload: unknown) => listeners.get(event)!(payload);
	const shown = () => (state.menu as unknown as number[]).map((r) => items.get(r)!);
	return { platform, state, actions, logs, service, click, shown, calls };
}

describe('tray menu', () => {
	it('lists the context in order, with drawn separators and only the three actions enabled', () => {
		const items = trayMenu({ state: 'TRANSCRIBING', shortcut: 'Control+Shift+F8', model: 'base.en', autoPaste: false });
		expect(items.map((i) => [i.id, i.text, i.enabled])).toEqual([
			['title', 'VoxQuill', false],
			['state', 'State: 🟠 Transcribing', false],
			['shortcut', 'Trigger: Control+Shift+F8', false],
			['model', 'Model: base.en', false],
			['autopaste', 'Auto-paste: Off', false],
			['sep1', '─────────────', false],
			['open', 'Open VoxQuill', true],
			['dictate', 'Start Dictation', true],
			['sep2', '─────────────', false],
			['quit', 'Quit VoxQuill', true]
		]);
		expect(
			trayMenu(initialTrayContext())
				.slice(1, 5)
				.map((i) => i.text)
		).toEqual(['State: ⚪ Ready', 'Trigger: Command+Shift+F8', 'Model: tiny.en', 'Auto-paste: On']);
	});
});

describe('tray icon service', () => {
	it.each<[TrayState, string, string]>([
		['IDLE', 'gray_circle.png', 'VoxQuill — ⚪ Ready'],
		['RECORDING', 'green_circle.png', 'VoxQuill — 🟢 Listening'],
		['TRANSCRIBING', 'orange_circle.png', 'VoxQuill — 🟠 Transcribing'],
		['PASTED', 'blue_circle.png', 'VoxQuill — 🔵 Pasted'],
		['ERROR', 'red_large_square.png', 'VoxQuill — 🔴 Error']
	])('%s shows %s and the tooltip %j', async (state, icon, tooltip) => {
		const t = fakeTray();
		expect((await t.service.setTrayState(state)).error).toBeNull();
		expect([t.state.icon, t.state.tooltip, t.shown()[1]]).toEqual([
			`/res/recorder-state-icons/${icon}`,
			tooltip,
			`State: ${tooltip.slice('VoxQuill — '.length)}`
		]);
		expect(t.logs.at(-1)).toBe(`[Tray] state → ${state} (${tooltip.slice('VoxQuill — '.length)})`);
	});

	it('creates one tray for overlapping first calls, shows the last state asked for and frees replaced menus', async () => {
		const t = fakeTray();
		await Promise.all([
			t.service.setTrayState('RECORDING'),
			t.service.setTrayState('TRANSCRIBING'),
			t.service.updateContext({ model: 'small' })
		]);
		expect(t.state.trays).toBe(1);
		expect(t.state.icon).toContain('orange_circle.png');
		expect(t.shown().slice(1, 4)).toEqual(['State: 🟠 Transcribing', 'Trigger: Command+Shift+F8', 'Model: small']);
		// Every menu but the one shown has been given back.
		expect(new Set([...t.state.released, ...t.state.menus.keys()]).size).toBe(t.state.menus.size);
		expect(t.state.released.length).toBe(t.state.menus.size - 1);
	});

	it('a state change after the first is its icon, its tooltip and one line of the menu; a state overtaken before it ran is skipped', async () => {
		const t = fakeTray();
		await t.service.setTrayState('RECORDING');
		t.calls.splice(0);
		await t.service.setTrayState('TRANSCRIBING');
		expect(t.calls).toEqual(['resource', 'setIcon', 'setTooltip', 'setText']);
		t.calls.splice(0);
		await t.service.setTrayState('RECORDING');
		expect(t.calls).toEqual(['setIcon', 'setTooltip', 'setText']);
		t.calls.splice(0);
		await t.service.updateContext({ model: 'tiny.en', autoPaste: true });
		expect(t.calls).toEqual([]);
		await Promise.all([t.service.setTrayState('PASTED'), t.service.setTrayState('IDLE')]);
		expect(t.calls).toEqual(['setIcon', 'setTooltip', 'setText']);
		expect([t.state.icon, t.shown()[1]]).toEqual(['/res/recorder-state-icons/gray_circle.png', 'State: ⚪ Ready']);
	});

	it('reuses a tray its window made before, and keeps context fields that are not given', async () => {
		const t = fakeTray([7, 'voxquill-tray']);
		await t.service.updateContext({ shortcut: 'Alt+D', autoPaste: false });
		await t.service.updateContext({ model: undefined });
		expect(t.state.trays).toBe(0);
		expect(t.shown().slice(2, 5)).toEqual(['Trigger: Alt+D', 'Model: tiny.en', 'Auto-paste: Off']);
	});

	it('names the step that failed, and tries to create the tray again at the next change', async () => {
		const t = fakeTray();
		const newTray = t.platform.newTray;
		t.platform.newTray = async () => {
			throw 'no status notifier';
		};
		const first = await t.service.setTrayState('RECORDING');
		expect(first.error).toMatchObject({ name: 'SetIcon', message: 'Failed to set tray icon: no status notifier' });
		t.platform.newTray = newTray;
		const setText = t.platform.setText;
		t.platform.setText = async () => {
			throw new Error('menu gone');
		};
		// The menu made with the tray already shows the state; the next change's line fails.
		expect((await t.service.setTrayState('IDLE')).error).toBeNull();
		const second = await t.service.setTrayState('RECORDING');
		expect(second.error).toMatchObject({ name: 'UpdateMenu', message: 'Failed to update tray menu: menu gone' });
		expect(t.state.trays).toBe(1);
		// The next change shows a menu built anew.
		t.platform.setText = setText;
		t.calls.splice(0);
		expect((await t.service.setTrayState('PASTED')).error).toBeNull();
		expect(t.calls.filter((c) => c === 'newMenu' || c === 'setMenu')).toEqual(['newMenu', 'setMenu']);
		expect(t.shown()[1]).toBe('State: 🔵 Pasted');
	});

	it('answers its menu and a left press on the icon', async () => {
		const t = fakeTray();
		await t.service.setTrayState('IDLE');
		t.click(TRAY_MENU_EVENT, { id: 'dictate' });
		await vi.waitFor(() => expect(t.actions.startDictation).toHaveBeenCalledTimes(1));
		// Shown, but the focus stays where the user dictates.
		expect(t.actions.showMainWindow.mock.calls).toEqual([[false]]);
		t.click(TRAY_MENU_EVENT, { id: 'state' });
		t.click(TRAY_CLICK_EVENT, { type: 'Click', button: 'Right', buttonState: 'Down' });
		t.click(TRAY_CLICK_EVENT, { type: 'Click', button: 'Left', buttonState: 'Up' });
		expect(t.actions.showMainWindow).toHaveBeenCalledTimes(1);
		t.click(TRAY_CLICK_EVENT, { type: 'Click', button: 'Left', buttonState: 'Down' });
		t.click(TRAY_MENU_EVENT, { id: 'open' });
		t.click(TRAY_MENU_EVENT, { id: 'quit' });
		expect(t.actions.showMainWindow.mock.calls).toEqual([[false], [true], [true]]);
		expect(t.actions.quit).toHaveBeenCalledTimes(1);
	});
});

describe('tray watcher', () => {
	beforeEach(() => {
		vi.useFakeTimers();
		vi.setSystemTime(0);
	});
	afterEach(() => vi.useRealTimers());

	function watch() {
		let recorder: (s: 'IDLE' | 'RECORDING') => void = () => {};
		const events = new EventTarget();
		const shown: [number, TrayState][] = [];
		const contexts: unknown[] = [];
		const settings = { shortcut: 'Control+Shift+F8', model: 'tiny.en', autoPaste: true };
		const stop = startTrayWatcher({
			watchRecorderState: (cb) => {
				recorder = cb;
				cb('IDLE');
				return () => (recorder = () => {});
			},
			onWindowEvent: (name, handler) => {
				events.addEventListener(name, handler);
				return () => events.removeEventListener(name, handler);
			},
			setTrayState: (s) => shown.push([Date.now(), s]),
			updateContext: (c) => contexts.push(c),
			context: () => ({ ...settings }),
			log: () => {}
		});
		const fire = (name: string) => events.dispatchEvent(new Event(`voxquill:pipeline-${name}`));
		return { recorder: (s: 'IDLE' | 'RECORDING') => recorder(s), fire, shown, contexts, settings, stop };
	}

	type Step = ['recorder', 'IDLE' | 'RECORDING'] | ['event', string] | ['wait', number];
	it.each<[string, Step[], [number, TrayState][]]>([
		[
			'push-to-talk with auto-paste returns to Ready 1500 ms after the paste',
			[
				['recorder', 'RECORDING'],
				['wait', 100],
				['recorder', 'IDLE'],
				['event', 'started'],
				['wait', 400],
				['event', 'complete'],
				['wait', 2000]
			],
			[
				[0, 'IDLE'],
				[0, 'RECORDING'],
				[100, 'IDLE'],
				[100, 'TRANSCRIBING'],
				[500, 'PASTED'],
				[2000, 'IDLE']
			]
		],
		[
			'an error stays 3000 ms',
			[
				['event', 'started'],
				['event', 'error'],
				['wait', 3500]
			],
			[
				[0, 'IDLE'],
				[0, 'TRANSCRIBING'],
				[0, 'ERROR'],
				[3000, 'IDLE']
			]
		],
		[
			'a recording started while Pasted shows is not overwritten by a late Ready',
			[
				['event', 'complete'],
				['wait', 1000],
				['recorder', 'RECORDING'],
				['wait', 2000]
			],
			[
				[0, 'IDLE'],
				[0, 'PASTED'],
				[1000, 'RECORDING']
			]
		],
		[
			'a second completion restarts the wait; an error replaces it with its own',
			[
				['event', 'complete'],
				['wait', 1000],
				['event', 'complete'],
				['wait', 1000],
				['event', 'error'],
				['wait', 2999],
				['wait', 1]
			],
			[
				[0, 'IDLE'],
				[0, 'PASTED'],
				[1000, 'PASTED'],
				[2000, 'ERROR'],
				[5000, 'IDLE']
			]
		],
		[
			'the recorder read back as stopped after the pipeline started leaves Transcribing shown',
			[
				['recorder', 'RECORDING'],
				['event', 'started'],
				['wait', 50],
				['recorder', 'IDLE'],
				['wait', 500],
				['event', 'complete'],
				['wait', 1500]
			],
			[
				[0, 'IDLE'],
				[0, 'RECORDING'],
				[0, 'TRANSCRIBING'],
				[550, 'PASTED'],
				[2050, 'IDLE']
			]
		],
		[
			'a new recording during a transcription still shows Listening',
			[
				['event', 'started'],
				['recorder', 'RECORDING'],
				['wait', 10],
				['event', 'error']
			],
			[
				[0, 'IDLE'],
				[0, 'TRANSCRIBING'],
				[0, 'RECORDING'],
				[10, 'ERROR']
			]
		],
		[
			'an unchanged recorder value sets nothing',
			[
				['recorder', 'IDLE'],
				['recorder', 'IDLE']
			],
			[[0, 'IDLE']]
		]
	])('%s', async (_name, steps, expected) => {
		const w = watch();
		for (const [kind, arg] of steps) {
			if (kind === 'recorder') w.recorder(arg as 'IDLE' | 'RECORDING');
			else if (kind === 'event') w.fire(arg as string);
			else vi.advanceTimersByTime(arg as number);
		}
		expect(w.shown).toEqual(expected);
		w.stop();
	});

	it('brings the menu context up to date at each recorder change, and stops its timer when stopped', () => {
		const w = watch();
		w.settings.shortcut = 'Alt+Shift+D';
		w.fire('complete');
		expect(w.contexts).toHaveLength(1);
		w.recorder('RECORDING');
		expect(w.contexts.at(-1)).toEqual({ shortcut: 'Alt+Shift+D', model: 'tiny.en', autoPaste: true });
		w.fire('error');
		w.stop();
		vi.advanceTimersByTime(5000);
		w.fire('started');
		expect(w.shown.map(([, s]) => s)).toEqual(['IDLE', 'PASTED', 'RECORDING', 'ERROR']);
	});
});
