import { bridge } from '$lib/bridge';
import { createDesktopFiles } from '$lib/bridge/desktop-files';

/**
 * Transformations live in the workspace database, not in files of their own; the nearest folder
 * to show is the application's data folder, which holds that database.
 */
export const appDataDir = (): Promise<string> => createDesktopFiles(bridge()).appDataDir();
