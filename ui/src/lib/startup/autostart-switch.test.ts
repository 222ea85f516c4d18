import { describe, expect, it, vi } from 'vitest';
import { AutostartSwitch } from './autostart-switch.svelte';

/** Answers that the test settles by hand, in the order the switch asked for them. */
function rpc(enabled = false) {
	let state = enabled;
	const waiting: (() => void)[] = [];
	const later = <T>(answer: () => T) => new Promise<T>((resolve) => waiting.push(() => resolve(answer())));
	const calls: string[] = [];
	return {
		calls,
		settle: async () => {
			while (waiting.length) {
				waiting.shift()!();
				await new Promise((r) => setTimeout(r, 0));
			}
		},
		api: {
			isEnabled: { fetch: () => (calls.push('read'), later(() => ({ data: state, error: null }))) },
			enable: () => (calls.push('enable'), later(() => ((state = true), { data: undefined, error: null }))),
			disable: () => (
				calls.push('disable'),
				later(() => ({ data: undefined, error: { name: 'DisableFailed', message: 'no' } }))
			)
		}
	};
}

describe('launch at login switch', () => {
	it('is disabled while its state is read, then shows it', async () => {
		const r = rpc(true);
		const s = new AutostartSwitch(r.api, vi.fn());
		const reading = s.read();
		expect(s.disabled).toBe(true);
		await r.settle();
		await reading;
		expect(s).toMatchObject({ disabled: false, checked: true });
	});

	it('takes no second flip while a change is pending, and reads the state again after it', async () => {
		const r = rpc(false);
		const s = new AutostartSwitch(r.api, vi.fn());
		const flip = s.set(true);
		expect(s.disabled).toBe(true);
		await s.set(false);
		await r.settle();
		await flip;
		expect(r.calls).toEqual(['enable', 'read']);
		expect(s).toMatchObject({ disabled: false, checked: true });
	});

	it('shows a failed change and the real state afterwards', async () => {
		const r = rpc(true);
		const onError = vi.fn();
		const s = new AutostartSwitch(r.api, onError);
		const flip = s.set(false);
		await r.settle();
		await flip;
		expect(onError).toHaveBeenCalledWith({ name: 'DisableFailed', message: 'no' });
		expect(s.checked).toBe(true);
	});
});
