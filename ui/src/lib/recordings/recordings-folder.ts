import { joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';

/** The folder `recordings` of the application data folder, resolved once. */
export function recordingsFolder(files: Pick<DesktopFiles, 'appDataDir'>): () => Promise<string> {
	let folder: Promise<string> | null = null;
	return () =>
		(folder ??= files.appDataDir().then(
			(dir) => joinPath(dir, 'recordings'),
			(error) => {
				folder = null;
				throw error;
			}
		));
}
