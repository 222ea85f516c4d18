import { delivery } from '../actions';
import { transcription as rpcTranscription } from '../transcription';
import type { CorvaneError } from '$lib/result/corvane-error';
import type { Err, Ok, Result } from '$lib/result/result';
import type { Recording } from '$lib/workspace/schemas';

/**
 * The query-layer groups this page shares with the dictation pipeline: re-transcription and the
 * delivery of a result with the user's output settings. Reached through this one module so the
 * page does not depend on how they are wired.
 */
export const transcribeRecording = (recording: Recording): Promise<Result<string, CorvaneError>> =>
	rpcTranscription.transcribeRecording(recording) as Promise<Result<string, CorvaneError>>;

type Split = { oks: Ok<string>[]; errs: Err<CorvaneError>[] };
export const transcribeRecordings = (recordings: Recording[]): Promise<Result<Split, CorvaneError>> =>
	rpcTranscription.transcribeRecordings(recordings) as Promise<Result<Split, CorvaneError>>;

export const deliverTranscription = (text: string, toastId: string) =>
	delivery.deliverTranscriptionResult({ text, toastId });

export const deliverTransformation = (text: string, toastId: string) =>
	delivery.deliverTransformationResult({ text, toastId });
