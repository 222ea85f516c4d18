import mime from 'mime/lite';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { type TranscriptionServiceError, ServiceError } from './transcription-service-error';

const EXTENSION_FIXES: Record<string, string> = { weba: 'webm', oga: 'ogg' };

/** `recording.<ext>` from the MIME database; "mp3" when the type has no known extension. */
export function uploadFileName(type: string): string {
	const ext = (type && mime.getExtension(type)) || 'mp3';
	return `recording.${EXTENSION_FIXES[ext] ?? ext}`;
}

export function toUploadFile(blob: Blob): Result<File, TranscriptionServiceError> {
	try {
		return Ok(new File([blob], uploadFileName(blob.type), { type: blob.type }));
	} catch (cause) {
		return ServiceError.FileCreationFailed({
			message: `Failed to create audio file for transcription: ${extractErrorMessage(cause)}`,
			cause
		});
	}
}
