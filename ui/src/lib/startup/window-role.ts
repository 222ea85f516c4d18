/** Which part of the start-up a window runs, by its label. */
export type WindowRole = 'main' | 'overlay' | 'transform-clipboard';
export const windowRole = (label: string | undefined): WindowRole =>
	label === 'overlay' || label === 'transform-clipboard' ? label : 'main';
