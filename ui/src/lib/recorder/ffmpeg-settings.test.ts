import { describe, expect, it, vi } from 'vitest';
import { buildOutputOptions, readOutputSelection } from '$lib/recorder/ffmpeg-output';
import {
	FfmpegPresence,
	RECHECK_WHILE_MISSING_MS,
	RECHECK_WHILE_PRESENT_MS
} from '$lib/recorder/ffmpeg-presence.svelte';
import { COMPRESSION_PRESETS } from '$lib/transcription/compression-presets';
import { DEFAULT_COMPRESSION_OPTIONS } from '$lib/settings/workspace-settings';

describe('ffmpeg output options', () => {
	it.each([
		['-acodec pcm_s16le -ar 16000 -ac 1', { format: 'wav', sampleRate: '16000', bitrate: '128', quality: '5' }],
		['-acodec libmp3lame -b:a 256k', { format: 'mp3', sampleRate: '16000', bitrate: '256', quality: '5' }],
		['-c:a libopus -b:a 96 -ar 48000', { format: 'opus', sampleRate: '48000', bitrate: '96', quality: '5' }],
		[
			'-f ogg -acodec libvorbis -qscale:a 7 -ar 44100',
			{ format: 'ogg', sampleRate: '44100', bitrate: '128', quality: '7' }
		],
		['-f mp4 -acodec aac -b:a 320k', { format: 'aac', sampleRate: '16000', bitrate: '320', quality: '5' }],
		['-ar fast -b:a', { format: 'wav', sampleRate: '16000', bitrate: '128', quality: '5' }]
	])('%s reads back as its choices', (options, selection) => {
		expect(readOutputSelection(options)).toEqual(selection);
	});

	it.each([
		['ogg', '-f ogg -acodec libvorbis -q:a 5 -ar 16000 -ac 1'],
		['opus', '-f ogg -acodec libopus -b:a 128k -ar 16000 -ac 1'],
		['aac', '-f mp4 -acodec aac -b:a 128k -ar 16000 -ac 1'],
		['wav', '-f wav -acodec pcm_s16le -ar 16000 -ac 1']
	] as const)('%s from the usual choices builds %s, which reads back the same', (format, options) => {
		const selection = { format, sampleRate: '16000', bitrate: '128', quality: '5' };
		expect(buildOutputOptions(selection)).toBe(options);
		expect(readOutputSelection(options)).toEqual(selection);
	});

	it('the smallest compression preset differs from the default only in its bitrate', () => {
		const smallest = COMPRESSION_PRESETS.find((p) => p.label === 'Smallest')!.options;
		expect(smallest).not.toBe(DEFAULT_COMPRESSION_OPTIONS);
		expect(smallest.replace('-b:a 16k', '-b:a 32k')).toBe(DEFAULT_COMPRESSION_OPTIONS);
	});
});

describe('ffmpeg presence', () => {
	const setup = (answers: boolean[]) => {
		vi.useFakeTimers();
		const check = vi.fn(async () => answers.shift() ?? true);
		const presence = new FfmpegPresence(check, {
			set: (fn, ms) => setTimeout(fn, ms),
			clear: (h) => clearTimeout(h as number)
		});
		const focus = new EventTarget();
		const stop = presence.start(focus as unknown as Window);
		return { check, presence, focus, stop };
	};

	it('asks every 5 s while missing and every 30 s once present, and stops when told', async () => {
		const { check, presence, stop } = setup([false, false, true]);
		await vi.advanceTimersByTimeAsync(0);
		expect(presence.installed).toBe(false);
		await vi.advanceTimersByTimeAsync(RECHECK_WHILE_MISSING_MS);
		expect(check).toHaveBeenCalledTimes(2);
		await vi.advanceTimersByTimeAsync(RECHECK_WHILE_MISSING_MS);
		expect(presence.installed).toBe(true);
		await vi.advanceTimersByTimeAsync(RECHECK_WHILE_PRESENT_MS - 1);
		expect(check).toHaveBeenCalledTimes(3);
		await vi.advanceTimersByTimeAsync(1);
		expect(check).toHaveBeenCalledTimes(4);
		stop();
		await vi.advanceTimersByTimeAsync(RECHECK_WHILE_PRESENT_MS * 3);
		expect(check).toHaveBeenCalledTimes(4);
		vi.useRealTimers();
	});

	it('checks again at focus, and a failed check reads as not installed', async () => {
		const { check, presence, focus, stop } = setup([true]);
		await vi.advanceTimersByTimeAsync(0);
		expect(presence.installed).toBe(true);
		check.mockImplementationOnce(async () => Promise.reject(new Error('no shell')));
		focus.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(0);
		expect(presence.installed).toBe(false);
		expect(presence.checking).toBe(false);
		stop();
		vi.useRealTimers();
	});
});
