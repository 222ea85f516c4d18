import { windowRole } from '$lib/startup/window-role';
import { desktop, windowLabel } from './form';

/** This window's part in the start-up, by its label (a plain browser tab is the main window). */
export const role = () => windowRole(desktop ? windowLabel() : 'main');
