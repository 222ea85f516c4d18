/**
 * The interface's composition root: the only place that picks the desktop or the browser form
 * and builds the services, `desktopServices`, `rpc` and the actions. Screens and routes take what
 * they need from here; the domain folders never import it.
 */
export { desktop } from './form';
export { corvane, recordings, transformations, transformationSteps, transformationRuns } from './workspace';
export { settings, deviceConfig, runSettingsMigration, resetAllSettings } from './settings';
export * from './services';
export { desktopServices, ffmpegPlatform } from './desktop-services';
export { recorder, vadRecorder } from './recorder';
export { recordingsDir, runRetention, history, removeRecordings } from './recordings';
export { transcribeBlob } from './transcription';
export {
	actions,
	delivery,
	text,
	installRecordingCommands,
	processRecordingPipeline,
	enterCooldown,
	ActionFlags,
	PIPELINE_COMPLETE,
	PIPELINE_ERROR,
	PIPELINE_STARTED,
	listenInWindow
} from './actions';
export {
	onWindowEvent,
	trayRpc,
	startWindowWatchers,
	showOverlayStatus,
	resizeForHistory,
	transformClipboard
} from './windows.svelte';
export * from './shortcuts';
export * from './startup';
export { exposeForAutomation } from './automation';
export { rpc } from './rpc';
export { startAppWindow } from './app-window-start.svelte';
