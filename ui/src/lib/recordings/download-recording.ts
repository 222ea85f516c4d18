import type { NativeBridge } from '$lib/bridge';
import type { DesktopFiles } from '$lib/bridge/desktop-files';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { downloadExtensionForBlobType } from './audio-extension';
import type { BlobStore } from './blob-store';

export type DownloadDeps = { bridge: NativeBridge; files: Pick<DesktopFiles, 'writeFile'>; blobs: Pick<BlobStore, 'getBlob'> };

const failed = (description: string) => CorvaneErr({ title: '⚠️ Failed to download recording', description });

/** Saves a recording's audio where the user picks, through the system's save dialog. */
export async function downloadRecording(
	{ bridge, files, blobs }: DownloadDeps,
	recording: { id: string }
): Promise<Result<void, CorvaneError>> {
	const blob = await blobs.getBlob(recording.id);
	if (blob.error !== null) {
		return CorvaneErr({
			title: '⚠️ Failed to fetch audio',
			description: `Unable to load audio for recording: ${blob.error.message}`
		});
	}
	const extension = downloadExtensionForBlobType(blob.data.type);
	let path: string | null;
	try {
		path = await bridge.invoke('plugin:dialog|save', {
			options: { filters: [{ name: `corvane_recording_${recording.id}`, extensions: [extension] }] }
		});
	} catch (error) {
		return failed(`Failed to open save dialog: ${extractErrorMessage(error)}`);
	}
	if (!path) return failed('Please specify a path to save the recording.');
	try {
		await files.writeFile(path, new Uint8Array(await blob.data.arrayBuffer()));
	} catch (error) {
		return failed(`Failed to write file: ${extractErrorMessage(error)}`);
	}
	return Ok(undefined);
}
