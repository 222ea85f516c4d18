import type { NativeBridge } from '$lib/bridge';
import { joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';
import { pathToBlob, sourcePathOf } from '$lib/recorder/path-to-blob';
import { extensionForBlobType } from './audio-extension';
import { attemptWrite, blobReads, createPlaybackUrls, type BlobStore } from './blob-store';
import { isPlainLeafName } from './markdown-file';

export type FileBlobStoreDeps = {
	bridge: NativeBridge;
	files: DesktopFiles;
	/** The recordings folder. */
	dir: () => Promise<string>;
	playbackUrls?: ReturnType<typeof createPlaybackUrls>;
};

const checkedId = (id: string) => {
	if (!isPlainLeafName(id)) throw new Error(`Invalid recording id: ${JSON.stringify(id)}`);
	return id;
};

/** The path of recording `id`'s audio file in `directory`: the first `<id>.*` that is not its markdown. */
export async function findAudioFile(
	files: Pick<DesktopFiles, 'readDir'>,
	directory: string,
	id: string
): Promise<string> {
	checkedId(id);
	const entries = await files.readDir(directory);
	const entry = entries.find((e) => e.name.startsWith(`${id}.`) && !e.name.endsWith('.md'));
	if (!entry) throw new Error(`Audio file not found for key ${id}`);
	return joinPath(directory, entry.name);
}

/** The audio files `<id>.<extension>` in the recordings folder. */
export function createFileSystemBlobStore({
	bridge,
	files,
	dir,
	playbackUrls = createPlaybackUrls()
}: FileBlobStoreDeps): BlobStore {
	const loadBlob = async (id: string): Promise<Blob> => {
		const blob = await pathToBlob(files, await findAudioFile(files, await dir(), id));
		if (blob.error !== null) throw new Error(blob.error);
		return blob.data;
	};
	const deleteNamed = async (directory: string, filenames: string[]) => {
		if (filenames.length > 0) await bridge.invoke('delete_files_in_directory', { directory, filenames });
	};

	return {
		save: (id, blob) =>
			attemptWrite(async () => {
				const directory = await dir();
				const path = joinPath(directory, `${checkedId(id)}.${extensionForBlobType(blob.type)}`);
				// The native recorder's own file under this id: the bytes are there already, and
				// sending them back would be a second upload of the same recording.
				if (sourcePathOf(blob) === path) return;
				await files.mkdir(directory);
				await files.writeFile(path, new Uint8Array(await blob.arrayBuffer()));
			}),
		delete: (ids) =>
			attemptWrite(async () => {
				const wanted = new Set((Array.isArray(ids) ? ids : [ids]).filter(isPlainLeafName));
				const directory = await dir();
				const entries = await files.readDir(directory);
				const names = entries.map((e) => e.name).filter((name) => wanted.has(name.split('.')[0]));
				await deleteNamed(directory, names);
				for (const id of wanted) playbackUrls.revoke(id);
			}),
		...blobReads(loadBlob, playbackUrls),
		clear: () =>
			attemptWrite(async () => {
				const directory = await dir();
				if (!(await files.exists(directory))) return;
				await deleteNamed(
					directory,
					(await files.readDir(directory)).map((e) => e.name)
				);
			})
	};
}
