import { bridge } from '$lib/bridge';
import { recordings, transformationRuns } from '$lib/registry/workspace';
import { settings } from '$lib/registry/settings';
import { defineMutation, defineQuery } from '$lib/query/define';
import { createDesktopFiles } from '$lib/recorder/desktop-files';
import { createBlobStoreDesktop } from './desktop-blob-store';
import { deleteRecordingsWithFiles } from './delete-recordings';
import { downloadRecording } from './download-recording';
import { createFileSystemBlobStore } from './file-blob-store';
import { deleteHistoryEntry, loadHistory } from './history';
import { recordingsFolder } from './recordings-folder';
import { applyRetention, recordingSettled } from './retention';
import { createBlobStoreWeb } from './web-blob-store';

const b = bridge();
const files = createDesktopFiles(b);
export const recordingsDir = recordingsFolder(files);

export const AudioBlobStoreLive =
	b.kind === 'desktop'
		? createBlobStoreDesktop(createFileSystemBlobStore({ bridge: b, files, dir: recordingsDir }), createBlobStoreWeb())
		: createBlobStoreWeb();

/** Deletes recordings with their markdown and audio files. */
export const removeRecordings = (ids: string[]) =>
	deleteRecordingsWithFiles({ blobs: AudioBlobStoreLive, bulkDelete: (r) => recordings.bulkDelete(r) }, ids);

export const audio = {
	getPlaybackUrl: (id: string) =>
		defineQuery({
			queryKey: ['audio', 'playbackUrl', id],
			resultQueryFn: () => AudioBlobStoreLive.ensurePlaybackUrl(id)
		})
};

export const download = {
	downloadRecording: defineMutation({
		mutationKey: ['download', 'downloadRecording'],
		resultMutationFn: (recording: { id: string }) =>
			downloadRecording({ bridge: b, files, blobs: AudioBlobStoreLive }, recording)
	})
};

/** Deletes the oldest recordings past the user's limit; the main layout runs it on every change. */
export const runRetention = () =>
	applyRetention({
		strategy: () => settings.get('retention.strategy'),
		maxCount: () => settings.get('retention.maxCount'),
		sortedIds: () => recordings.sorted.map((r) => r.id),
		blobs: AudioBlobStoreLive,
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

export const history = {
	load: () => loadHistory({ files, dir: recordingsDir }),
	delete: (id: string) =>
		deleteHistoryEntry(
			{ bridge: b, files, dir: recordingsDir, deleteRow: (r) => recordings.delete(r), deleteFiles: (r) => AudioBlobStoreLive.delete(r) },
			id
		)
};
