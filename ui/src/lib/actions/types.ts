import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';

/** Messages to the user, fired and forgotten: a failure to show one never stops an action. */
export type Notifier = Record<NotifyVariant, (payload: NotificationPayload) => void>;

export type Log = { info: (message: string) => void; warn: (message: string, detail?: unknown) => void };

/** The output switches, one set for transcripts and one for transformed text. */
export type OutputSettings = {
	'output.transcription.clipboard': boolean;
	'output.transcription.cursor': boolean;
	'output.transcription.enter': boolean;
	'output.transformation.clipboard': boolean;
	'output.transformation.cursor': boolean;
	'output.transformation.enter': boolean;
};
