import { describe, expect, it, vi } from 'vitest';
import { Err, Ok, type Result } from '$lib/result/result';
import { mainWindowOnTop, type ActivityNow, type AlwaysOnTopMode } from './always-on-top';
import { ClipboardPoll } from './clipboard-poll';
import { transformClipboard } from './clipboard-transform';
import { followOverlayStatus, OverlayPublisher } from './overlay-link';
import { overlayMessage, type OverlayStatus } from './overlay-status';
import { OverlayWindow } from './overlay-window';
import { digitBadge, digitChoice } from './picker-keys';
import { OPEN_COMBOBOX_EVENT, transformClipboardWindow } from './transform-clipboard-window';

describe('overlay', () => {
	it.each<[Partial<OverlayStatus>, string | null]>([
		[{}, null],
		[{ recording: true, transcribing: true, pasted: true }, 'Listening...'],
		[{ transcribing: true, pasted: true }, 'Transcribing...'],
		[{ pasted: true }, 'Pasted!']
	])('%j says %j', (s, text) => {
		expect(overlayMessage({ recording: false, transcribing: false, pasted: false, ...s })?.text ?? null).toBe(text);
	});

	function fakeWindows(labels = ['main', 'overlay']) {
		const calls: string[] = [];
		const gates: (() => void)[] = [];
		const slow = (name: string) => (label: string) =>
			new Promise<void>((resolve) => {
				calls.push(`${name} ${label}`);
				gates.push(resolve);
			});
		const ops = {
			labels: async () => labels,
			show: slow('show'),
			setAlwaysOnTop: async (label: string, on: boolean) => void calls.push(`top ${label} ${on}`),
			hide: slow('hide')
		};
		const openAll = async () => {
			while (gates.length) {
				gates.shift()!();
				await new Promise((r) => setTimeout(r, 0));
			}
		};
		return { ops, calls, openAll };
	}

	it('never overlaps its calls and carries out only the latest wish', async () => {
		const w = fakeWindows();
		const overlay = new OverlayWindow(w.ops);
		const first = overlay.sync(true);
		await vi.waitFor(() => expect(w.calls).toEqual(['show overlay']));
		// While "show" is pending: hide, then show, then hide again. Only the last one counts.
		void overlay.sync(false);
		void overlay.sync(true);
		const last = overlay.sync(false);
		expect(last).toBe(first);
		await w.openAll();
		await last;
		expect(w.calls).toEqual(['show overlay', 'top overlay true', 'hide overlay']);
	});

	it('does nothing without an overlay window, and a failure leaves the next wish working', async () => {
		const none = fakeWindows(['main']);
		await new OverlayWindow(none.ops).sync(true);
		expect(none.calls).toEqual([]);
		const w = fakeWindows();
		const logged: unknown[] = [];
		const overlay = new OverlayWindow({ ...w.ops, show: async () => Promise.reject('refused') }, (_m, e) =>
			logged.push(e)
		);
		await overlay.sync(true);
		const hidden = overlay.sync(false);
		await vi.waitFor(() => expect(w.calls).toEqual(['hide overlay']));
		await w.openAll();
		await hidden;
		expect([logged, w.calls]).toEqual([['refused'], ['hide overlay']]);
	});

	it('reaches a window that opens later, which asks for the state it missed', async () => {
		const main = new OverlayPublisher();
		main.publish({ recording: true, transcribing: false, pasted: false });
		const seen: OverlayStatus[] = [];
		const stop = followOverlayStatus((s) => seen.push(s));
		await vi.waitFor(() => expect(seen).toEqual([{ recording: true, transcribing: false, pasted: false }]));
		main.publish({ recording: false, transcribing: true, pasted: false });
		await vi.waitFor(() => expect(seen.at(-1)).toEqual({ recording: false, transcribing: true, pasted: false }));
		stop();
		main.close();
	});
});

describe('main window always on top', () => {
	const idle: ActivityNow = { recorder: 'IDLE', vad: 'IDLE', retranscribing: false };
	it.each<[AlwaysOnTopMode, Partial<ActivityNow>, boolean]>([
		['Always', {}, true],
		['Never', { recorder: 'RECORDING', retranscribing: true }, false],
		['When Recording', { recorder: 'RECORDING' }, true],
		['When Recording', { vad: 'SPEECH_DETECTED' }, true],
		['When Recording', { vad: 'LISTENING' }, false],
		['When Recording', { retranscribing: true }, false],
		['When Recording and Transcribing', { retranscribing: true }, true],
		['When Recording and Transcribing', { vad: 'SPEECH_DETECTED' }, true],
		['When Recording and Transcribing', {}, false]
	])('%s with %j: %s', (mode, now, on) => expect(mainWindowOnTop(mode, { ...idle, ...now })).toBe(on));
});

describe('transform-clipboard window', () => {
	function fakeOps() {
		const labels = ['main', 'overlay'];
		let visible = false;
		const calls: string[] = [];
		const errors: string[] = [];
		const ops = {
			labels: async () => labels,
			isVisible: async () => visible,
			show: async () => void ((visible = true), calls.push('show')),
			hide: async () => void ((visible = false), calls.push('hide')),
			create: vi.fn(async (o: { label: string; url: string }) => {
				calls.push(`create ${o.url}`);
				labels.push(o.label);
				visible = true;
			}),
			emitTo: async (label: string, event: string) => void calls.push(`emit ${label} ${event}`),
			log: { error: (m: string) => void errors.push(m) }
		};
		return { ops, calls, errors };
	}

	it('is created, then hidden, then shown again with its picker opened', async () => {
		const f = fakeOps();
		const w = transformClipboardWindow(f.ops);
		await w.toggle();
		await w.toggle();
		await w.toggle();
		expect(f.calls).toEqual([
			'create /transform-clipboard',
			'hide',
			'show',
			`emit transform-clipboard ${OPEN_COMBOBOX_EVENT}`
		]);
		expect(f.ops.create.mock.calls[0][0]).toMatchObject({
			title: 'Transform Clipboard',
			width: 700,
			height: 600,
			alwaysOnTop: true
		});
		await w.hide();
		expect(f.calls.at(-1)).toBe('hide');
	});

	it('logs a failed creation and creates it at the next toggle; hiding a missing window does nothing', async () => {
		const f = fakeOps();
		const w = transformClipboardWindow(f.ops);
		await w.hide();
		f.ops.create.mockRejectedValueOnce('no display');
		await w.toggle();
		await w.toggle();
		expect(f.errors).toEqual(['Failed to create transform clipboard window:']);
		expect(f.calls).toEqual(['create /transform-clipboard']);
	});
});

describe('clipboard poll', () => {
	type Read = Result<string | null, unknown>;
	function poll(reads: Read[]) {
		const out: string[] = [];
		const p = new ClipboardPoll(async () => reads.shift() ?? Ok(null), {
			onReading: () => {},
			onNewText: (t) => out.push(`picker ${t}`),
			onEmpty: () => out.push('empty'),
			onFailure: (e) => out.push(`failed ${e}`)
		});
		return { p, out };
	}

	it.each<[string, Read[], string[]]>([
		['an empty clipboard is reported once, not every second', [Ok(null), Ok(null), Ok('  \n'), Ok(null)], ['empty']],
		[
			'a failing read is reported once while it keeps failing the same way',
			[Err('locked'), Err('locked'), Err('gone')],
			['failed locked', 'failed gone']
		],
		['the picker opens for new text only', [Ok('a'), Ok('a'), Ok('b'), Ok('b')], ['picker a', 'picker b']],
		[
			'each change between the outcomes is reported',
			[Ok('a'), Ok(''), Ok('a'), Err('x'), Ok(null)],
			['picker a', 'empty', 'picker a', 'failed x', 'empty']
		]
	])('%s', async (_name, reads, reported) => {
		const { p, out } = poll(reads);
		for (let n = reads.length; n > 0; n--) await p.tick();
		expect(out).toEqual(reported);
	});

	it('reports again after being rearmed, and a throwing read counts as a failure', async () => {
		const { p, out } = poll([Ok(null), Ok(null)]);
		await p.tick();
		p.rearm();
		await p.tick();
		expect(out).toEqual(['empty', 'empty']);
		const thrown = new ClipboardPoll(async () => Promise.reject('boom'), {
			onReading: () => {},
			onNewText: () => {},
			onEmpty: () => {},
			onFailure: (e) => out.push(`failed ${e}`)
		});
		await thrown.tick();
		expect(out.at(-1)).toBe('failed boom');
	});
});

describe('transformation picker keys', () => {
	const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
		({
			key: k,
			code: /^[0-9]$/.test(k) ? `Digit${k}` : '',
			ctrlKey: false,
			metaKey: false,
			altKey: false,
			shiftKey: false,
			...mods
		}) as KeyboardEvent;
	it.each<[KeyboardEvent, boolean, number | null]>([
		[key('1', { ctrlKey: true }), false, 0],
		[key('9', { ctrlKey: true }), false, 8],
		[key('0', { ctrlKey: true }), false, 9],
		[key('1', { metaKey: true }), false, null],
		[key('1', { metaKey: true }), true, 0],
		[key('1', { ctrlKey: true }), true, null],
		[key('1'), false, null],
		[key('1', { ctrlKey: true, altKey: true }), false, null],
		[{ ...key('&', { ctrlKey: true, shiftKey: true }), code: 'Digit1' } as KeyboardEvent, false, 0],
		[key('a', { ctrlKey: true }), false, null]
	])('%j on macOS=%s chooses %s', (event, mac, index) => expect(digitChoice(event, mac)).toBe(index));

	it('badges the first ten entries', () => {
		expect([0, 9, 10].map((i) => digitBadge(i, false))).toEqual(['Ctrl1', 'Ctrl0', undefined]);
		expect(digitBadge(1, true)).toBe('⌘2');
	});
});

describe('running a transformation on the clipboard', () => {
	const transformation = { id: 't', title: 'Upper' } as never;
	function deps(result: Result<string, never>) {
		const steps: string[] = [];
		return {
			steps,
			deps: {
				newToastId: () => 'toast-1',
				loading: (t: { id: string; title: string }) => void steps.push(`loading ${t.id} ${t.title}`),
				showError: (id: string) => void steps.push(`error ${id}`),
				transform: async (input: string) => (steps.push(`transform ${input}`), result),
				playDone: () => void steps.push('sound'),
				deliver: async (text: string, id: string) => void steps.push(`deliver ${id} ${text}`),
				hide: async () => void steps.push('hide')
			}
		};
	}
	it.each<[string, string, Result<string, never>, string[]]>([
		[
			'delivers the result under the loading toast, then hides',
			'abc',
			Ok('ABC' as never),
			['loading toast-1 🔄 Running transformation...', 'transform abc', 'sound', 'deliver toast-1 ABC', 'hide']
		],
		[
			'shows a failure under the same toast, then hides',
			'abc',
			Err('x' as never),
			['loading toast-1 🔄 Running transformation...', 'transform abc', 'error toast-1', 'hide']
		],
		['runs nothing on empty text', '', Ok('never' as never), []]
	])('%s', async (_n, text, result, steps) => {
		const d = deps(result);
		await transformClipboard(text, transformation, d.deps);
		expect(d.steps).toEqual(steps);
	});
});
