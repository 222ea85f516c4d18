import { loadWorkspace } from './load-workspace';

type WorkspaceModule = Awaited<ReturnType<typeof loadWorkspace>>;

/**
 * The workspace's views for the pages that show before it loads: undefined until then, so such a
 * page reads `current?.recordings` and shows what an empty table shows meanwhile.
 */
class LoadedWorkspace {
	current = $state.raw<WorkspaceModule | undefined>(undefined);
}

export const loadedWorkspace = new LoadedWorkspace();
loadWorkspace().then(
	(workspace) => (loadedWorkspace.current = workspace),
	(error) => console.error('[Startup] The workspace did not load:', error)
);
