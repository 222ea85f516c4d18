/** The three home-page states the overlay shows, computed by the main window. */
export type OverlayStatus = { recording: boolean; transcribing: boolean; pasted: boolean };

export type OverlayMessage = { kind: 'listening' | 'transcribing' | 'pasted'; text: string };

/** What the pill says: the first condition that holds, or nothing. */
export function overlayMessage(s: OverlayStatus): OverlayMessage | null {
	if (s.recording) return { kind: 'listening', text: 'Listening...' };
	if (s.transcribing) return { kind: 'transcribing', text: 'Transcribing...' };
	if (s.pasted) return { kind: 'pasted', text: 'Pasted!' };
	return null;
}

/** The overlay window is on screen exactly while it has something to say. */
export const overlayVisible = (s: OverlayStatus): boolean => overlayMessage(s) !== null;
