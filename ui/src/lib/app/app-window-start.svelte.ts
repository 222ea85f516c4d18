import { failInterruptedTranscriptions } from '$lib/recordings/interrupted-transcriptions';
import { recoverInterruptedTakes } from '$lib/recordings/interrupted-takes';
import { installRecordingCommands } from './actions';
import { exposeForAutomation } from './automation';
import { runRetention } from './recordings';
import { PlaySoundServiceLive } from './services';
import { settings } from './settings';
import { liveStartupDeps, runInnerStartup, runOuterStartup } from './startup';
import { desktop, nativeBridge, recordingsDir } from './form';
import { corvane, recordings } from './workspace';

/**
 * What a window of the application layout starts once its page is on screen: in the main window the
 * recording commands, the start-up steps (the shortcuts and the Fn key among them), the clean-up of
 * transcriptions an earlier run cut short and the retention; in any window the automation hook.
 * Answers the clean-up for when the layout goes away.
 */
export function startAppWindow({ main, startedAt }: { main: boolean; startedAt: number }): () => void {
	if (!main) {
		exposeForAutomation();
		return () => {};
	}
	// Recordings and their pipelines belong to the main window; its triggers reach them from here.
	installRecordingCommands();
	// The cues of a take are decoded before the first take, so its start cue need not wait for them.
	void PlaySoundServiceLive.prepare();
	// Transcriptions cut short by the end of an earlier run (only this window transcribes).
	void corvane.whenReady.then(() =>
		failInterruptedTranscriptions({
			rows: () => recordings.all,
			update: (id, p) => recordings.update(id, p),
			startedAt
		})
	);
	// Takes that an earlier run's end cut short: their audio is on disk, but no row knows it yet.
	if (desktop)
		void corvane.whenReady.then(() =>
			recoverInterruptedTakes({
				recover: async () => nativeBridge.invoke('recover_interrupted_recordings', { folder: await recordingsDir() }),
				exists: (id) => {
					const row = corvane.tables.recordings.get(id);
					return row.error !== null || row.data !== null;
				},
				set: (row) => recordings.set(row)
			})
		);
	const deps = liveStartupDeps();
	const inner = runInnerStartup(deps);
	exposeForAutomation();
	const stopOuter = runOuterStartup(deps);
	// Retention follows its two settings and the recordings themselves.
	const stopRetention = $effect.root(() => {
		$effect(() => {
			void settings.get('retention.strategy');
			void settings.get('retention.maxCount');
			void recordings.sorted;
			runRetention();
		});
	});
	return () => {
		stopRetention();
		stopOuter();
		void inner.then((undo) => undo());
	};
}
