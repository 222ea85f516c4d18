import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cueOutput, type CueContext } from './cue-output';

/** An audio context that records what happens to it; its sources end when `end()` is called. */
function fakeContext(startState: AudioContextState = 'suspended', resumable = true) {
	const log: string[] = [];
	const sources: { buffer: unknown; end: () => void }[] = [];
	const context = {
		state: startState,
		destination: {} as AudioDestinationNode,
		async decodeAudioData(bytes: ArrayBuffer) {
			log.push(`decode ${new TextDecoder().decode(bytes)}`);
			return { clip: new TextDecoder().decode(bytes) } as unknown as AudioBuffer;
		},
		async resume() {
			log.push('resume');
			if (resumable) context.state = 'running';
		},
		async suspend() {
			log.push('suspend');
			context.state = 'suspended';
		},
		createBufferSource() {
			const listeners: (() => void)[] = [];
			const source = {
				buffer: null as unknown,
				connect: () => log.push('connect'),
				disconnect: () => {},
				addEventListener: (_: string, fn: () => void) => listeners.push(fn),
				start: () => {
					if (context.state !== 'running') throw new Error('started while not running');
					log.push(`start ${(source.buffer as { clip: string }).clip}`);
				}
			};
			sources.push({ buffer: source.buffer, end: () => listeners.forEach((fn) => fn()) });
			return source as unknown as AudioBufferSourceNode;
		}
	};
	return { context: context as unknown as CueContext & { state: AudioContextState }, log, sources };
}

const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;

describe('the cue output', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('decodes each clip once, resumes the output before a cue starts, and suspends it once quiet', async () => {
		const fake = fakeContext();
		const fetched: string[] = [];
		const out = cueOutput({
			createContext: () => fake.context,
			fetchBytes: async (src) => (fetched.push(src), bytes(src)),
			idleMs: 1000
		});
		await out.prepare(['a', 'b']);
		expect(fake.log).toEqual(['decode a', 'decode b']);
		await out.play('a');
		await out.play('a');
		expect(fetched).toEqual(['a', 'b']);
		expect(fake.log.slice(2)).toEqual(['resume', 'connect', 'start a', 'connect', 'start a']);

		// One cue still sounds: the output stays open however long it takes.
		fake.sources[0].end();
		await vi.advanceTimersByTimeAsync(5000);
		expect(fake.context.state).toBe('running');
		// Quiet: suspended after the idle time, not before.
		fake.sources[1].end();
		await vi.advanceTimersByTimeAsync(999);
		expect(fake.context.state).toBe('running');
		await vi.advanceTimersByTimeAsync(1);
		expect(fake.context.state).toBe('suspended');
		// A cue after that resumes it again.
		await out.play('b');
		expect(fake.log.slice(-3)).toEqual(['resume', 'connect', 'start b']);
	});

	it('a wake opens the output before its cue, and lets it go quiet again when no cue comes', async () => {
		const fake = fakeContext();
		const out = cueOutput({ createContext: () => fake.context, fetchBytes: async (s) => bytes(s), idleMs: 1000 });
		await out.prepare(['a']);
		out.wake();
		await vi.advanceTimersByTimeAsync(0);
		expect(fake.context.state).toBe('running');
		// Decoded, on an open output: the cue starts before play() returns, ahead of anything queued.
		const playing = out.play('a');
		expect(fake.log.slice(1)).toEqual(['resume', 'connect', 'start a']);
		await playing;
		fake.sources[0].end();
		await vi.advanceTimersByTimeAsync(1000);
		expect(fake.context.state).toBe('suspended');
		// A wake whose cue never comes (the start failed).
		out.wake();
		await vi.advanceTimersByTimeAsync(999);
		expect(fake.context.state).toBe('running');
		await vi.advanceTimersByTimeAsync(1);
		expect(fake.context.state).toBe('suspended');
	});

	it('a cue within the idle time keeps the output running', async () => {
		const fake = fakeContext('running');
		const out = cueOutput({ createContext: () => fake.context, fetchBytes: async (s) => bytes(s), idleMs: 1000 });
		await out.play('a');
		fake.sources[0].end();
		await vi.advanceTimersByTimeAsync(900);
		await out.play('b');
		await vi.advanceTimersByTimeAsync(900);
		expect(fake.context.state).toBe('running');
		expect(fake.log).not.toContain('suspend');
	});

	it('fails a cue the output cannot play, and fetches a clip that failed again at its next play', async () => {
		const refused = fakeContext('suspended', false);
		const out = cueOutput({ createContext: () => refused.context, fetchBytes: async (s) => bytes(s) });
		await expect(out.play('a')).rejects.toThrow('The audio output is suspended');

		let calls = 0;
		const fake = fakeContext('running');
		const flaky = cueOutput({
			createContext: () => fake.context,
			fetchBytes: async (s) => {
				if (calls++ === 0) throw new Error('HTTP 500');
				return bytes(s);
			}
		});
		await expect(flaky.play('a')).rejects.toThrow('HTTP 500');
		await flaky.play('a');
		expect(fake.log).toContain('start a');
	});

	it('reads a data URL without fetching it', async () => {
		const fake = fakeContext('running');
		const out = cueOutput({ createContext: () => fake.context });
		await out.play(`data:audio/wav;base64,${btoa('inline clip')}`);
		expect(fake.log).toContain('start inline clip');
	});
});
