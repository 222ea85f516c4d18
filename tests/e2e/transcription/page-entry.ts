// Loaded into the real program's main window by transcription.mjs: the interface's own
// transcribeBlob with the three local engines and compression through the native ffmpeg run,
// settings given by the suite, toasts and analytics events recorded.
import { bridge } from '$lib/bridge';
import { Ok } from '$lib/result/result';
import type { AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import { workspaceSettingDefinitions } from '$lib/settings/workspace-settings';
import { createDesktopServices } from '$lib/startup/desktop-services';
import { createLocalTranscriptionServices } from '$lib/transcription/local/local-transcription-services';
import { createTranscribeBlob, type AllTranscriptionServices } from '$lib/transcription/transcribe-blob';
import type { MoonshineModel } from '$lib/transcription/model-catalogue';
import { ModelCard } from '$lib/transcription/models/model-card.svelte';

/** One second of 16 kHz mono 16-bit noise at the level of speech, as a WAV file. */
function noiseWav(): Blob {
	const samples = 16000;
	const view = new DataView(new ArrayBuffer(44 + samples * 2));
	const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
	text(0, 'RIFF');
	view.setUint32(4, 36 + samples * 2, true);
	text(8, 'WAVEfmt ');
	view.setUint32(16, 16, true);
	view.setUint16(20, 1, true);
	view.setUint16(22, 1, true);
	view.setUint32(24, 16000, true);
	view.setUint32(28, 32000, true);
	view.setUint16(32, 2, true);
	view.setUint16(34, 16, true);
	text(36, 'data');
	view.setUint32(40, samples * 2, true);
	for (let i = 0, x = 2463534242; i < samples; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		view.setInt16(44 + i * 2, (x % 19661) - 9830, true);
	}
	return new Blob([view.buffer], { type: 'audio/wav' });
}

export async function transcribe(settings: Record<string, unknown>, modelPaths: Record<string, string>) {
	const b = bridge();
	const toasts: string[] = [];
	const events: AnalyticsEvent[] = [];
	const values: Record<string, unknown> = {
		...Object.fromEntries(Object.entries(workspaceSettingDefinitions).map(([k, d]) => [k, d.defaultValue])),
		...settings
	};
	const desktop = createDesktopServices(b, async () => 'linux');
	const transcribeBlob = createTranscribeBlob({
		setting: (key) => values[key] as never,
		deviceSetting: (key) => (modelPaths[key] ?? '') as never,
		// Only the local engines: no cloud service is selected in this suite.
		services: createLocalTranscriptionServices(b, 'Whisper C++') as unknown as AllTranscriptionServices,
		compress: (blob, options) => desktop.ffmpeg.compressAudioBlob(blob, options),
		notify: {
			info: ({ title, description }) => toasts.push(`info: ${title} / ${description}`),
			warning: ({ title, description }) => toasts.push(`warning: ${title} / ${description}`)
		},
		logEvent: (event) => (events.push(event), Ok(undefined))
	});
	const started = performance.now();
	const result = await transcribeBlob(noiseWav());
	const ms = performance.now() - started;
	// What the compression left in the data folder (it must leave nothing).
	const dataDir = await b.invoke('plugin:path|resolve_directory', { directory: 14 });
	const leftovers = (await b.invoke('plugin:fs|read_dir', { path: dataDir })).map((e) => e.name).filter((n) => n.startsWith('compression_'));
	return { result, toasts, events: events.map((e) => e.type), leftovers, ms };
}

/**
 * A folder model served by the suite's loopback server, fetched by the interface's model card
 * through the native download command; answers the card's states and progress as they changed.
 */
export async function downloadFolderModel(origin: string, files: { filename: string; sizeBytes: number }[]) {
	const entry: MoonshineModel = {
		id: 'moonshine-tiny-en',
		name: 'e2e',
		description: '',
		size: '',
		sizeBytes: files.reduce((sum, f) => sum + f.sizeBytes, 0),
		engine: 'moonshine',
		directoryName: 'moonshine-tiny-en',
		language: 'en',
		files: files.map((f) => ({ ...f, url: `${origin}/${f.filename}` }))
	};
	let modelPath = '';
	const toasts: string[] = [];
	const card = new ModelCard(entry, {
		bridge: bridge(),
		modelPath: { get: () => modelPath, set: (p) => (modelPath = p) },
		toast: { success: (t) => toasts.push(t), error: (t, o) => toasts.push(`error: ${t} ${o?.description ?? ''}`) }
	});
	const seen: string[] = [];
	let last = '';
	const timer = setInterval(() => {
		const now = card.state.kind === 'downloading' ? String(card.state.progress) : card.state.kind;
		if (now !== last) seen.push((last = now));
	}, 1);
	await card.download();
	clearInterval(timer);
	// A second card, as after a restart, reads the finished folder from the disk alone.
	const fresh = new ModelCard(entry, { bridge: bridge(), toast: { success() {}, error() {} }, modelPath: { get: () => modelPath, set() {} } });
	await fresh.refresh();
	return { state: card.state.kind, seen, toasts, modelPath, target: await card.targetPath(), refreshed: fresh.state.kind };
}
