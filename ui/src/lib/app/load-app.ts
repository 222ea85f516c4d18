import { afterFirstPaint } from './after-first-paint';

type App = typeof import('./index');
let app: Promise<App> | undefined;

/**
 * The whole composition root (the services, the actions, the start-up, the command table), loaded
 * once, after the window's first paint. The home page and the layouts above it import only the
 * stores they show and reach the rest through here, so the window paints before it loads.
 */
export function loadApp(): Promise<App> {
	return (app ??= afterFirstPaint().then(() => import('./index')));
}
