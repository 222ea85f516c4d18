import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, partitionResults, type Result } from '$lib/result/result';
import type { Recording } from '$lib/workspace/schemas';

export type TranscribeRecordingsDeps = {
	getBlob: (id: string) => Promise<Result<Blob, { message: string }>>;
	updateRecording: (id: string, partial: Partial<Recording>) => unknown;
	transcribeBlob: (blob: Blob) => Promise<Result<string, CorvaneError>>;
};

type RecordingRef = Pick<Recording, 'id'>;

/** Re-transcription of stored recordings from the recordings pages. */
export function createRecordingTranscription(deps: TranscribeRecordingsDeps) {
	async function loadAudio(recording: RecordingRef): Promise<Result<Blob, CorvaneError>> {
		const r = await deps.getBlob(recording.id);
		if (r.error)
			return CorvaneErr({
				title: '⚠️ Failed to fetch audio',
				description: `Unable to load audio for recording: ${extractErrorMessage(r.error)}`
			});
		return r;
	}

	async function transcribeRecording(recording: RecordingRef): Promise<Result<string, CorvaneError>> {
		const audio = await loadAudio(recording);
		if (audio.error) return audio;
		deps.updateRecording(recording.id, { transcriptionStatus: 'TRANSCRIBING' });
		const text = await deps.transcribeBlob(audio.data);
		if (text.error) {
			deps.updateRecording(recording.id, { transcriptionStatus: 'FAILED' });
			return text;
		}
		deps.updateRecording(recording.id, { transcript: text.data, transcriptionStatus: 'DONE' });
		return Ok(text.data);
	}

	/** All at once; the rows are left as they are, only the texts and failures come back. */
	async function transcribeRecordings(recordings: RecordingRef[]) {
		const results = await Promise.all(
			recordings.map(async (recording) => {
				const audio = await loadAudio(recording);
				return audio.error ? audio : deps.transcribeBlob(audio.data);
			})
		);
		return Ok(partitionResults(results));
	}

	return { transcribeRecording, transcribeRecordings };
}
