import { describe, expect, it } from 'vitest';
import type { KeyState } from './commands';
import { LocalShortcutManagerLive } from './local-shortcut-manager';
import { fakeWindow } from '$test/shortcuts';

/** A listening manager with push-to-talk on `ptt` and a press-only command on `other`. */
function setup({ ptt = ['p'], other = ['shift', 'p'], mac = false } = {}) {
	const w = fakeWindow();
	const manager = new LocalShortcutManagerLive({ window: w.window, document: w.document, mac: () => mac });
	const calls: string[] = [];
	const record = (id: string) => (s: KeyState) => void calls.push(`${id}:${s}`);
	manager.register({ id: 'pushToTalk', keyCombination: ptt, callback: record('ptt'), on: ['Pressed', 'Released'] });
	manager.register({ id: 'toggle', keyCombination: other, callback: record('toggle'), on: ['Pressed'] });
	const stop = manager.listen();
	return { w, manager, calls, stop };
}

describe('the local matcher', () => {
	it.each([
		['held with key repeat, then let go', ['down p', 'down p', 'down p', 'up p'], ['ptt:Pressed', 'ptt:Released']],
		[
			'a second hold fires again',
			['down p', 'up p', 'down p', 'up p'],
			['ptt:Pressed', 'ptt:Released', 'ptt:Pressed', 'ptt:Released']
		],
		[
			'window blur mid-hold ends it without Released',
			['down p', 'blur', 'up p', 'down p'],
			['ptt:Pressed', 'ptt:Pressed']
		],
		['the page hidden mid-hold ends it too', ['down p', 'hide', 'up p'], ['ptt:Pressed']],
		['exact set: shift+p is not p', ['down shift', 'down p', 'up p', 'up shift'], ['toggle:Pressed']],
		['exact set, any order: p then shift', ['down p', 'down shift'], ['ptt:Pressed', 'toggle:Pressed']],
		['keys outside the catalogue do not join the held set', ['down Unidentified', 'down p'], ['ptt:Pressed']],
		['upper case from Shift still names the key', ['down Shift', 'down P'], ['toggle:Pressed']]
	])('%s', (_, steps, expected) => {
		const { w, calls } = setup();
		for (const step of steps) {
			const [what, key] = step.split(' ');
			if (what === 'down') w.down(key);
			else if (what === 'up') w.up(key);
			else if (what === 'blur') w.blur();
			else w.hide();
		}
		expect(calls).toEqual(expected);
	});

	it('releasing the modifier of a held chord first sends no Released; releasing the key first does', () => {
		const chord = setup({ ptt: ['shift', 'p'], other: ['x'] });
		for (const s of ['shift', 'p']) chord.w.down(s);
		chord.w.up('shift');
		chord.w.up('p');
		expect(chord.calls).toEqual(['ptt:Pressed']);

		for (const s of ['shift', 'p']) chord.w.down(s);
		chord.w.up('p');
		chord.w.up('shift');
		expect(chord.calls).toEqual(['ptt:Pressed', 'ptt:Pressed', 'ptt:Released']);
	});

	it('leaves keys typed into a text field to the field', () => {
		const { w, calls } = setup();
		const field = { tagName: 'INPUT', type: 'text', getAttribute: () => null };
		w.down('p', field);
		w.up('p', field);
		const checkbox = { tagName: 'INPUT', type: 'checkbox', getAttribute: () => null };
		w.down('p', checkbox);
		expect(calls).toEqual(['ptt:Pressed']);
		expect(w.prevented()).toBe(1);
	});

	it('on macOS maps the character Option+R types back to alt+r', () => {
		for (const mac of [true, false]) {
			const { w, calls } = setup({ ptt: ['alt', 'r'], mac });
			w.down('Alt');
			w.down('®');
			expect(calls).toEqual(mac ? ['ptt:Pressed'] : []);
		}
	});

	it('matches nothing while suspended for the key recorder', () => {
		const { w, manager, calls } = setup();
		const resume = manager.suspend();
		w.down('p');
		w.up('p');
		resume();
		resume();
		w.down('p');
		expect(calls).toEqual(['ptt:Pressed']);
	});

	it('follows register, replace and unregister, and stops listening when asked', () => {
		const { w, manager, calls, stop } = setup();
		manager.register({
			id: 'pushToTalk',
			keyCombination: ['q'],
			callback: (s) => calls.push(`new:${s}`),
			on: ['Pressed']
		});
		w.down('p');
		w.up('p');
		w.down('q');
		w.up('q');
		manager.unregisterAll();
		w.down('q');
		expect(calls).toEqual(['new:Pressed']);
		stop();
		expect(w.listeners()).toBe(0);
	});
});
