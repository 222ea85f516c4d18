import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KeyRecorder, PressedKeysTracker } from './key-recorder.svelte';
import { fakeWindow } from '$test/shortcuts';

function setup() {
	const w = fakeWindow();
	const unsupported: string[] = [];
	const tracker = new PressedKeysTracker({
		window: w.window,
		document: w.document,
		mac: () => false,
		unsupported: (k) => unsupported.push(k)
	});
	const stop = tracker.listen();
	const recorded: string[][] = [];
	const recorder = new KeyRecorder(tracker, (keys) => recorded.push(keys));
	recorder.start();
	return { w, recorder, recorded, unsupported, stop };
}

describe('the key recorder', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('hands on the chord 300 ms after its last new key, in the order pressed', () => {
		const { w, recorder, recorded } = setup();
		w.down('Control');
		vi.advanceTimersByTime(250);
		w.down('Shift');
		vi.advanceTimersByTime(250);
		w.down('A');
		w.down('A'); // key repeat adds nothing and does not restart the wait
		vi.advanceTimersByTime(299);
		expect(recorded).toEqual([]);
		vi.advanceTimersByTime(1);
		expect(recorded).toEqual([['control', 'shift', 'a']]);
		expect(recorder.recording).toBe(false);
	});

	it('hands on at once when every key is let go, keeping keys released early', () => {
		const { w, recorded } = setup();
		w.down('Alt');
		w.down('r');
		w.up('r');
		w.up('Alt');
		expect(recorded).toEqual([['alt', 'r']]);
		vi.advanceTimersByTime(1000);
		expect(recorded).toHaveLength(1);
	});

	it('throws the chord away on Escape', () => {
		const { w, recorder, recorded } = setup();
		w.down('Control');
		w.down('Escape');
		vi.advanceTimersByTime(1000);
		w.up('Escape');
		w.up('Control');
		expect(recorded).toEqual([]);
		expect(recorder.recording).toBe(false);
	});

	it('warns about a key outside the catalogue and records the rest', () => {
		const { w, recorded, unsupported } = setup();
		w.down('Unidentified');
		w.down('f5');
		vi.advanceTimersByTime(300);
		expect(unsupported).toEqual(['unidentified']);
		expect(recorded).toEqual([['f5']]);
	});

	it('ignores typing in the manual entry field and records nothing once stopped', () => {
		const { w, recorder, recorded } = setup();
		const field = { tagName: 'INPUT', type: 'text', getAttribute: () => null };
		w.down('a', field);
		vi.advanceTimersByTime(300);
		recorder.stop();
		w.down('b');
		vi.advanceTimersByTime(300);
		expect(recorded).toEqual([]);
	});
});
