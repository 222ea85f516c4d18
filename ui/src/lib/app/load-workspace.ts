import { afterFirstPaint } from './after-first-paint';

type WorkspaceModule = typeof import('./workspace');
let workspace: Promise<WorkspaceModule> | undefined;

/**
 * This window's workspace (its document, tables and views), loaded once, after the window's first
 * paint. Until then the settings show the values they last showed (settings.ts attaches them when
 * it has loaded) and the pages that list recordings show an empty list (loaded-workspace.svelte.ts).
 */
export function loadWorkspace(): Promise<WorkspaceModule> {
	return (workspace ??= afterFirstPaint().then(() => import('./workspace')));
}
