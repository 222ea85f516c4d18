import type { Result } from '$lib/result/result';
import type { NotificationAction } from '$lib/result/corvane-error';
import type { TextServiceError } from './text-service';
import type { Log, Notifier, OutputSettings } from './types';

export type DeliveryDeps = {
	setting: <K extends keyof OutputSettings>(key: K) => OutputSettings[K];
	text: {
		copyToClipboard(text: string): Promise<Result<void, TextServiceError>>;
		writeToCursor(text: string): Promise<Result<void, TextServiceError>>;
		simulateEnterKeystroke(): Promise<Result<void, TextServiceError>>;
	};
	notify: Notifier;
	log: Log;
	now?: () => number;
};

type Kind = 'transcription' | 'transformation';

const TITLES: Record<Kind, { both: string; copied: string; written: string; neither: string }> = {
	transcription: {
		both: '📝 Recording transcribed, copied to clipboard, and written to cursor!',
		copied: '📝 Recording transcribed and copied to clipboard!',
		written: '📝 Recording transcribed and written to cursor!',
		neither: '📝 Recording transcribed!'
	},
	transformation: {
		both: '🔄 Transformation complete, copied to clipboard, and written to cursor!',
		copied: '🔄 Transformation complete and copied to clipboard!',
		written: '🔄 Transformation complete and written to cursor!',
		neither: '🔄 Transformation complete!'
	}
};

// Said instead of the outcome titles when there is no text: nothing was copied or written.
const NOTHING: Record<Kind, string> = {
	transcription: '📝 Nothing was transcribed',
	transformation: '🔄 The transformation gave no text'
};

const COPY_BUTTON: Record<Kind, { failed: string; done: string }> = {
	transcription: { failed: 'Error copying transcript to clipboard', done: 'Copied transcript to clipboard!' },
	transformation: {
		failed: 'Error copying transformed text to clipboard',
		done: 'Copied transformed text to clipboard!'
	}
};

const toRecordings: NotificationAction = { type: 'link', label: 'Go to recordings', href: '/recordings' };
const details = (error: TextServiceError): NotificationAction => ({ type: 'more-details', error });

/** Puts finished text where the user's switches say: clipboard, then the cursor, then Enter. */
export function createDelivery(deps: DeliveryDeps) {
	const now = deps.now ?? (() => performance.now());
	const ms = (since: number) => (now() - since).toFixed(2);

	async function deliver(kind: Kind, text: string, toastId: string): Promise<void> {
		const timed = kind === 'transcription';
		const telemetry = (message: string) => timed && deps.log.info(`[Telemetry] [Delivery] ${message}`);
		// An empty take (a quick tap) gives no text: pasting it would only wipe the user's clipboard.
		if (text.trim() === '') {
			deps.log.info(`[Delivery] no ${kind} text: clipboard and cursor left alone`);
			deps.notify.info({
				id: toastId,
				title: NOTHING[kind],
				description: 'The clipboard and the text at the cursor were left as they were.'
			});
			return;
		}
		const started = now();
		let copied = false;
		let written = false;

		if (deps.setting(`output.${kind}.clipboard`)) {
			const t = now();
			const r = await deps.text.copyToClipboard(text);
			if (r.error) {
				deps.notify.warning({
					title: "Couldn't copy to clipboard",
					description: r.error.message,
					action: details(r.error)
				});
			} else {
				copied = true;
				telemetry(`Copy to clipboard took ${ms(t)}ms`);
			}
		}

		if (deps.setting(`output.${kind}.cursor`)) {
			const t = now();
			const r = await deps.text.writeToCursor(text);
			if (r.error) {
				const payload = { description: r.error.message, action: details(r.error) };
				if (timed) deps.notify.warning({ title: 'Unable to write to cursor automatically', ...payload });
				else deps.notify.error({ title: 'Error writing transformed text to cursor', ...payload });
			} else {
				written = true;
				telemetry(`Write to cursor (Cmd+V sandwich) took ${ms(t)}ms`);
				// Enter only ever follows text that really landed at the cursor.
				if (deps.setting(`output.${kind}.enter`)) {
					const e = now();
					const enter = await deps.text.simulateEnterKeystroke();
					if (enter.error) {
						deps.notify.warning({
							title: 'Unable to simulate Enter keystroke',
							description: enter.error.message,
							action: details(enter.error)
						});
					} else {
						telemetry(`Simulate Enter keystroke took ${ms(e)}ms`);
					}
				}
			}
		}

		telemetry(`deliverTranscriptionResult total latency: ${ms(started)}ms`);

		const titles = TITLES[kind];
		const title = copied && written ? titles.both : copied ? titles.copied : written ? titles.written : titles.neither;
		const action: NotificationAction =
			copied || written
				? toRecordings
				: {
						type: 'button',
						label: 'Copy to clipboard',
						onClick: async () => {
							const r = await deps.text.copyToClipboard(text);
							if (r.error) {
								deps.notify.error({
									title: COPY_BUTTON[kind].failed,
									description: r.error.message,
									action: details(r.error)
								});
							} else {
								deps.notify.success({ id: toastId, title: COPY_BUTTON[kind].done, description: text });
							}
						}
					};
		deps.notify.success({ id: toastId, title, description: text, action });
	}

	return {
		deliverTranscriptionResult: ({ text, toastId }: { text: string; toastId: string }) =>
			deliver('transcription', text, toastId),
		deliverTransformationResult: ({ text, toastId }: { text: string; toastId: string }) =>
			deliver('transformation', text, toastId)
	};
}

export type Delivery = ReturnType<typeof createDelivery>;
