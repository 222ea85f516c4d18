/**
 * The Whisper model id named by a model file ("…/ggml-base.en.bin" → "base.en"), or "tiny.en"
 * while no file is chosen or the name is not one of the catalogue's.
 */
export function whisperModelId(modelPath: string): string {
	const name = modelPath.split(/[\\/]/).pop() ?? '';
	return /^ggml-(.+)\.bin$/.exec(name)?.[1] ?? 'tiny.en';
}
