import type { NativeBridge } from '$lib/bridge';
import { joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { downloadExtensionForBlobType } from './audio-extension';
import type { BlobStore } from './blob-store';

export type DownloadDeps = {
	bridge: NativeBridge;
	files: Pick<DesktopFiles, 'writeFile' | 'exists'>;
	blobs: Pick<BlobStore, 'getBlob'>;
};

const DownloadError = defineErrors<{
	SaveDialogFailed: { cause: unknown };
	SaveCancelled: object;
	WriteFailed: { cause: unknown };
}>(['SaveDialogFailed', 'SaveCancelled', 'WriteFailed']);
export type DownloadError = TaggedError<'SaveDialogFailed' | 'SaveCancelled' | 'WriteFailed'>;

// The path plugin's codes of the folders a saved recording may start in, the likeliest first:
// the downloads folder, the documents folder, the home folder.
const SAVE_FOLDERS = [7, 6, 21];

/** The first of the user's folders that this system has; null when it has none of them. */
async function saveFolder({ bridge, files }: Pick<DownloadDeps, 'bridge' | 'files'>): Promise<string | null> {
	for (const directory of SAVE_FOLDERS) {
		try {
			const folder = await bridge.invoke('plugin:path|resolve_directory', { directory });
			if (typeof folder === 'string' && folder !== '' && (await files.exists(folder))) return folder;
		} catch {
			// This system has no such folder: try the next.
		}
	}
	return null;
}

/**
 * Saves a recording's audio where the user picks, through the system's save dialog, which opens
 * in the user's own folder with the file's name and extension filled in. A dialog closed without
 * a path is `SaveCancelled`: the caller shows nothing for it.
 */
export async function downloadRecording(
	deps: DownloadDeps,
	recording: { id: string }
): Promise<Result<void, CorvaneError | DownloadError>> {
	const { bridge, files, blobs } = deps;
	const blob = await blobs.getBlob(recording.id);
	if (blob.error !== null) {
		return CorvaneErr({
			title: '⚠️ Failed to fetch audio',
			description: `Unable to load audio for recording: ${blob.error.message}`
		});
	}
	const extension = downloadExtensionForBlobType(blob.data.type);
	const name = `corvane_recording_${recording.id}`;
	const folder = await saveFolder(deps);
	let path: string | null;
	try {
		path = await bridge.invoke('plugin:dialog|save', {
			options: {
				filters: [{ name, extensions: [extension] }],
				defaultPath: folder === null ? `${name}.${extension}` : joinPath(folder, `${name}.${extension}`)
			}
		});
	} catch (cause) {
		return DownloadError.SaveDialogFailed({
			message: `Failed to open save dialog: ${extractErrorMessage(cause)}`,
			cause
		});
	}
	if (!path) return DownloadError.SaveCancelled({ message: 'Please specify a path to save the recording.' });
	try {
		await files.writeFile(path, new Uint8Array(await blob.data.arrayBuffer()));
	} catch (cause) {
		return DownloadError.WriteFailed({ message: `Failed to write file: ${extractErrorMessage(cause)}`, cause });
	}
	return Ok(undefined);
}

export const isSaveCancelled = (error: unknown): boolean =>
	typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'SaveCancelled';
