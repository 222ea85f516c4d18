import { rpc } from '$lib/registry/rpc';
import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import type { Result } from '$lib/result/result';
import type { Recording } from '$lib/workspace/schemas';

/**
 * The query-layer groups this page shares with the dictation pipeline: re-transcription and the
 * delivery of a result with the user's output settings. Reached through this one module so the
 * page does not depend on how they are wired.
 */
type TranscriptionGroup = {
	transcribeRecording(recording: Recording): Promise<Result<string, CorvaneError>>;
	transcribeRecordings(recordings: Recording[]): Promise<Result<{ oks: unknown[]; errs: unknown[] }, CorvaneError>>;
};
type DeliveryGroup = {
	deliverTranscriptionResult(input: { text: string; toastId: string }): Promise<unknown>;
	deliverTransformationResult(input: { text: string; toastId: string }): Promise<unknown>;
};
const groups = rpc as unknown as { transcription?: TranscriptionGroup; delivery?: DeliveryGroup };

const unavailable = () =>
	CorvaneErr({ title: '❌ Transcription unavailable', description: 'This build cannot transcribe recordings again.' });

export const transcribeRecording = (recording: Recording) =>
	groups.transcription ? groups.transcription.transcribeRecording(recording) : Promise.resolve(unavailable());

export const transcribeRecordings = (recordings: Recording[]) =>
	groups.transcription ? groups.transcription.transcribeRecordings(recordings) : Promise.resolve(unavailable());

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
