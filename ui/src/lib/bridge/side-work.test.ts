import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { SideWork, whenPosted } from './side-work';

function manualTimers() {
	const timers = new Map<number, () => void>();
	let next = 0;
	return {
		setTimer: (run: () => void) => (timers.set(++next, run), next),
		clearTimer: (t: unknown) => void timers.delete(t as number),
		expire: () => [...timers.values()].forEach((run) => run()),
		get pending() {
			return timers.size;
		}
	};
}

describe('the side-work gate', () => {
	it('runs work at once when open, queues it while held and lets it go in order when the last hold ends', async () => {
		const timers = manualTimers();
		const gate = new SideWork(timers);
		const ran: string[] = [];
		expect(await gate.run(() => (ran.push('open'), 1))).toBe(1);

		const first = gate.hold();
		const second = gate.hold();
		const a = gate.run(async () => (ran.push('a'), 'A'));
		const b = gate.run(() => {
			ran.push('b');
			throw new Error('b failed');
		});
		first();
		first(); // a second call of the same release changes nothing
		await Promise.resolve();
		expect(ran).toEqual(['open']);
		second();
		expect(await a).toBe('A');
		await expect(b).rejects.toThrow('b failed');
		expect(ran).toEqual(['open', 'a', 'b']);
		expect(timers.pending).toBe(0);
	});

	it('a hold nobody ends runs out after its time, so side work is never stuck', async () => {
		const timers = manualTimers();
		const gate = new SideWork(timers);
		gate.hold();
		let ran = false;
		const done = gate.run(() => void (ran = true));
		expect(ran).toBe(false);
		timers.expire();
		await done;
		expect(ran).toBe(true);
		expect(gate.held).toBe(false);
	});

	it('whenPosted settles on the first matching call; without the hook it never settles', async () => {
		const bridge = new FakeBridge().answer('plugin:os|platform', 'linux').answer('transcribe_audio_whisper', 'x');
		let settled = false;
		const { posted } = whenPosted(bridge, (c) => c.startsWith('transcribe_audio_'));
		void posted.then(() => (settled = true));
		await bridge.invoke('plugin:os|platform');
		await Promise.resolve();
		expect(settled).toBe(false);
		void bridge.invoke('transcribe_audio_whisper', { audioData: new Uint8Array(1), modelPath: 'm' } as never);
		await posted;

		const silent = whenPosted({}, () => true);
		const outcome = await Promise.race([silent.posted.then(() => 'posted'), Promise.resolve('pending')]);
		expect(outcome).toBe('pending');
		silent.cancel();
	});
});
