import { defineMutation, defineQuery } from '$lib/query/define';
import { deleteHistoryEntry, loadHistory, type HistoryEntry } from '$lib/recordings/history';
import { HistoryFileCache } from '$lib/recordings/history-file-cache';
import { applyRetention, recordingSettled } from '$lib/recordings/retention';
import { files, nativeBridge as b, recordingsDir } from './form';
import { AudioBlobStoreLive, services } from './services';
import { settings } from './settings';
import { recordings, transformationRuns } from './workspace';
import { deleteRecordingsWithFiles } from '$lib/recordings/delete-recordings';

export { recordingsDir };

/** Deletes recordings with their markdown and audio files. */
export const removeRecordings = (ids: string[]) =>
	deleteRecordingsWithFiles({ blobs: AudioBlobStoreLive, bulkDelete: (r) => recordings.bulkDelete(r) }, ids);

export const audio = {
	getPlaybackUrl: (id: string) =>
		defineQuery({
			queryKey: ['audio', 'playbackUrl', id],
			resultQueryFn: () => services.blobs.ensurePlaybackUrl(id)
		})
};

export const download = {
	downloadRecording: defineMutation({
		mutationKey: ['download', 'downloadRecording'],
		resultMutationFn: (recording: { id: string }) => services.download.downloadRecording(recording)
	})
};

/** Deletes the oldest recordings past the user's limit; the main layout runs it on every change. */
export const runRetention = () =>
	applyRetention({
		strategy: () => settings.get('retention.strategy'),
		maxCount: () => settings.get('retention.maxCount'),
		sortedIds: () => recordings.sorted.map((r) => r.id),
		blobs: services.blobs,
		bulkDelete: (ids) => recordings.bulkDelete(ids),
		neverSave: {
			enabled: () => settings.get('retention.neverSave'),
			settled: (id, index) => {
				const recording = recordings.get(id);
				return (
					recording !== undefined &&
					recordingSettled({
						recording,
						newest: index === 0,
						runs: transformationRuns.getByRecordingId(id),
						transformationSelected: settings.get('transformation.selectedId') !== null
					})
				);
			}
		}
	});

// What the home history read, kept across visits of the page: a reload reads only what changed.
const historyFiles = new HistoryFileCache<HistoryEntry>();

export const history = {
	load: () => loadHistory({ files, dir: recordingsDir, cache: historyFiles }),
	delete: (id: string) =>
		deleteHistoryEntry(
			{
				bridge: b,
				files,
				dir: recordingsDir,
				deleteRow: (r) => recordings.delete(r),
				deleteFiles: (r) => AudioBlobStoreLive.delete(r)
			},
			id
		)
};
