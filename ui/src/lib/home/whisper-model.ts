import { WHISPER_MODELS } from '$lib/transcription/model-catalogue';

/**
 * The id of the Whisper catalogue entry whose file name ends the model path ("…/ggml-base.en.bin"
 * → "base.en"), or "tiny.en" while no file is chosen or the file is none of the catalogue's.
 */
export function whisperModelId(modelPath: string): string {
	return WHISPER_MODELS.find((m) => modelPath.endsWith(m.file.filename))?.id ?? 'tiny.en';
}
