import mime from 'mime';

const baseType = (type: string) => type.split(';')[0].trim().toLowerCase();

/** The extension an audio file is saved under: the MIME database's preferred one, else "bin". */
export function extensionForBlobType(type: string): string {
	const base = baseType(type);
	return (base && mime.getExtension(base)) || 'bin';
}

/** The extension offered when a recording is downloaded: names players know, "mp3" when unknown. */
export function downloadExtensionForBlobType(type: string): string {
	const base = baseType(type);
	const extension = (base && mime.getExtension(base)) || 'mp3';
	return extension === 'weba' ? 'webm' : extension === 'oga' ? 'ogg' : extension;
}
