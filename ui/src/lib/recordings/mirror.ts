import { bridge } from '$lib/bridge';
import { currentLabel } from '$lib/bridge';
import { sideWork } from '$lib/bridge/side-work';
import { createDesktopFiles } from '$lib/bridge/desktop-files';
import type { WorkspaceMirror } from '$lib/workspace/create-workspace';
import type { Tables } from '$lib/workspace/create-workspace';
import type { Persistence } from '$lib/workspace/persistence';
import { createRecordingMaterializer } from './recording-materializer';
import { recordingsFolder } from './recordings-folder';

/**
 * The markdown mirror of this window's recordings table. Only the main window writes the files:
 * every window applies the same changes, so one writer is enough and keeps the folder's writes
 * in one order.
 */
export function recordingsMirror(workspace: {
	tables: Tables;
	idb: Persistence | null;
	batch: (fn: () => void) => void;
}): WorkspaceMirror {
	const b = bridge();
	if (b.kind !== 'desktop' || currentLabel() !== 'main') return { whenReady: Promise.resolve() };
	const files = createDesktopFiles(b);
	return createRecordingMaterializer({
		table: workspace.tables.recordings,
		dir: recordingsFolder(files),
		whenReady: workspace.idb?.whenLoaded ?? Promise.resolve(),
		bridge: b,
		files,
		batch: workspace.batch,
		// The files follow a dictation after its urgent calls.
		later: (work) => sideWork.run(work)
	});
}
