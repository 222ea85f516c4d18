import { afterFirstPaint } from './after-first-paint';

type WorkspaceModule = typeof import('./workspace');
let workspace: Promise<WorkspaceModule> | undefined;

/**
 * This window's workspace (its document, tables and views, and the settings that follow it),
 * loaded once, after the window's first paint: the pages show the settings' defaults until then,
 * as they would until the stored state arrives from IndexedDB.
 */
export function loadWorkspace(): Promise<WorkspaceModule> {
	return (workspace ??= afterFirstPaint().then(() => import('./workspace')));
}
