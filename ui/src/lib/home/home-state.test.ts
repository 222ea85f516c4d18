import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import type { HistoryEntry } from '$lib/recordings/history';
import { Err, Ok, type Result } from '$lib/result/result';
import { HomeState } from './home-state.svelte';
import { relativeTime } from './relative-time';
import { whisperModelId } from './whisper-model';

const entry = (id: string, transcript = `text ${id}`): HistoryEntry => ({
	id,
	transcript,
	recordedAt: '2026-01-01T00:00:00.000Z'
});

function setup(
	load: () => Promise<HistoryEntry[] | null>,
	remove: (id: string) => Promise<void> = async () => {},
	copy: (text: string) => Promise<Result<void, unknown>> = async () => Ok(undefined)
) {
	const bridge = new FakeBridge();
	const toasts: string[] = [];
	const logs: [string, unknown][] = [];
	const home = new HomeState({
		load,
		remove,
		copy,
		listen: (e, h) => bridge.listen(e, h),
		toast: { success: (t) => toasts.push(`ok ${t}`), error: (t) => toasts.push(`error ${t}`) },
		log: (message, detail) => void logs.push([message, detail]),
		pastedMs: 10
	});
	return { bridge, home, toasts, logs };
}

describe('home page state', () => {
	it('follows the pipeline events: transcribing, pasted for a moment once the new recording is listed', async () => {
		const lists = [[entry('a')], [entry('a')], [entry('b'), entry('a')]];
		const { bridge, home } = setup(async () => lists.shift() ?? null);
		await home.reload();
		expect(home.justPasted).toBe(false);
		const stop = home.follow();
		await Promise.resolve();
		bridge.fire('voxquill:pipeline-started');
		expect(home.transcribing).toBe(true);
		// The completion arrives before the transcript is stored: the same newest entry is no paste.
		bridge.fire('voxquill:pipeline-complete');
		await vi.waitFor(() => expect(home.transcribing).toBe(false));
		await Promise.resolve();
		expect(home.justPasted).toBe(false);
		await home.reload();
		expect([home.entries.map((e) => e.id), home.justPasted]).toEqual([['b', 'a'], true]);
		await vi.waitFor(() => expect(home.justPasted).toBe(false));
		bridge.fire('voxquill:pipeline-started');
		bridge.fire('voxquill:pipeline-error');
		expect(home.transcribing).toBe(false);
		stop();
		await Promise.resolve();
		expect(bridge.listenerCount('voxquill:pipeline-complete')).toBe(0);
	});

	it('keeps the list shown before when a read fails, and lets no older read overwrite a newer one', async () => {
		let release!: (v: HistoryEntry[]) => void;
		const reads: (() => Promise<HistoryEntry[] | null>)[] = [
			async () => [entry('a')],
			async () => null,
			() => new Promise((r) => (release = r)),
			async () => [entry('new')]
		];
		const { home } = setup(() => reads.shift()!());
		await home.reload();
		await home.reload();
		expect([home.loaded, home.entries.map((e) => e.id)]).toEqual([true, ['a']]);
		const slow = home.reload();
		await home.reload();
		release([entry('old')]);
		await slow;
		expect(home.entries.map((e) => e.id)).toEqual(['new']);
	});

	it('reports a delete and its failure', async () => {
		const gone = new Error('gone');
		const { home, toasts, logs } = setup(
			async () => [],
			async (id) => {
				if (id === 'bad') throw gone;
			}
		);
		await home.delete('good');
		await home.delete('bad');
		expect(toasts).toEqual(['ok Recording deleted', 'error Failed to delete recording']);
		expect(logs.filter(([m]) => m.includes('delete'))).toEqual([['[VoxQuill] Failed to delete history item:', gone]]);
	});

	// The copy goes to the application's clipboard: the page's own clipboard refuses a page
	// without the focus or a user gesture, as a window driven from outside is.
	const refused = new Error('Failed to write to clipboard: no display');
	it.each([
		['taken', async () => Ok(undefined), 'ok Copied to clipboard', []],
		['refused', async () => Err(refused), 'error Failed to copy', [refused]],
		[
			'thrown',
			async () => {
				throw refused;
			},
			'error Failed to copy',
			[refused]
		]
	] as const)('copies a transcript to the clipboard: %s', async (_, copy, toast, logged) => {
		const asked: string[] = [];
		const { home, toasts, logs } = setup(
			async () => [],
			undefined,
			(text) => (asked.push(text), copy())
		);
		await home.copy('héllo wörld');
		expect([asked, toasts, logs.map(([, d]) => d)]).toEqual([['héllo wörld'], [toast], logged]);
	});
});

describe('home page labels', () => {
	it.each([
		['', 'tiny.en'],
		['/models/ggml-base.en.bin', 'base.en'],
		['C:\\models\\ggml-small.en.bin', 'small.en'],
		// Only the catalogue's files name a model; any other file reads as the default.
		['C:\\models\\ggml-large-v3-turbo.bin', 'tiny.en'],
		['/models/ggml-base.en.bin.part', 'tiny.en'],
		['/models/custom.bin', 'tiny.en']
	])('model path %j is shown as %j', (path, id) => expect(whisperModelId(path)).toBe(id));

	it.each([
		['2026-01-01T11:55:00Z', '5 minutes ago'],
		['2026-01-01T09:00:00Z', '3 hours ago'],
		['2025-12-30T12:00:00Z', '2 days ago'],
		['2026-01-01T11:59:50Z', '10 seconds ago'],
		['not a date', 'just now']
	])('%s reads %s', (iso, text) => expect(relativeTime(iso, Date.parse('2026-01-01T12:00:00Z'))).toBe(text));
});
