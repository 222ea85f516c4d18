import { rpc } from '$lib/registry/rpc';
import type { CorvaneError } from '$lib/result/corvane-error';
import type { Err, Ok, Result } from '$lib/result/result';
import type { Recording } from '$lib/workspace/schemas';

/**
 * The query-layer groups this page shares with the dictation pipeline: re-transcription and the
 * delivery of a result with the user's output settings. Reached through this one module so the
 * page does not depend on how they are wired.
 */
type DeliveryGroup = {
	deliverTranscriptionResult(input: { text: string; toastId: string }): Promise<unknown>;
	deliverTransformationResult(input: { text: string; toastId: string }): Promise<unknown>;
};
// Delivery belongs to the dictation actions; until they provide it, a result is copied and shown.
const groups = rpc as unknown as { delivery?: DeliveryGroup };

export const transcribeRecording = (recording: Recording): Promise<Result<string, CorvaneError>> =>
	rpc.transcription.transcribeRecording(recording) as Promise<Result<string, CorvaneError>>;

type Split = { oks: Ok<string>[]; errs: Err<CorvaneError>[] };
export const transcribeRecordings = (recordings: Recording[]): Promise<Result<Split, CorvaneError>> =>
	rpc.transcription.transcribeRecordings(recordings) as Promise<Result<Split, CorvaneError>>;

async function deliverFallback(text: string, toastId: string, title: string) {
	try {
		await navigator.clipboard.writeText(text);
		await rpc.notify.success({ id: toastId, title: `${title} and copied to clipboard!`, description: text });
	} catch {
		await rpc.notify.success({ id: toastId, title: `${title}!`, description: text });
	}
}

export const deliverTranscription = (text: string, toastId: string) =>
	groups.delivery
		? groups.delivery.deliverTranscriptionResult({ text, toastId })
		: deliverFallback(text, toastId, '📝 Recording transcribed');

export const deliverTransformation = (text: string, toastId: string) =>
	groups.delivery
		? groups.delivery.deliverTransformationResult({ text, toastId })
		: deliverFallback(text, toastId, '🔄 Transformation complete');
