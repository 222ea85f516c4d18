import { createWorkspace } from '$lib/workspace/create-workspace';
import { createViews } from '$lib/workspace/views.svelte';
import { workspaceSettingDefinitions } from '$lib/settings/workspace-settings';
import { recordingsMirror } from '$lib/recordings/mirror';

/**
 * This window's replica of the workspace, created after the window's first paint (load-workspace.ts)
 * and before any view; the settings store follows it from then on (settings.ts). The recordings'
 * markdown mirror joins here.
 */
export const corvane = createWorkspace({ id: 'corvane', kv: workspaceSettingDefinitions, mirror: recordingsMirror });

export const { recordings, transformations, transformationSteps, transformationRuns } = createViews(corvane.tables);
