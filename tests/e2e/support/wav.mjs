// Reads the header fields and the data chunk of a RIFF/WAVE file (a Buffer or Uint8Array).
export function parseWav(bytes) {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
	if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return { error: 'not a RIFF/WAVE file' };
	const wav = { riffSize: view.getUint32(4, true) };
	for (let at = 12; at + 8 <= bytes.length;) {
		const id = tag(at), size = view.getUint32(at + 4, true);
		if (id === 'fmt ') {
			wav.format = view.getUint16(at + 8, true);
			wav.channels = view.getUint16(at + 10, true);
			wav.rate = view.getUint32(at + 12, true);
			wav.bits = view.getUint16(at + 22, true);
		} else if (id === 'data') {
			wav.dataSize = size;
			wav.data = bytes.subarray(at + 8, at + 8 + size);
		}
		at += 8 + size + (size & 1);
	}
	return wav;
}

// The seconds of audio a parsed WAV holds (NaN without a data chunk).
export const wavSeconds = (wav) => (wav.data ? wav.data.length / (wav.rate * wav.channels * (wav.bits / 8)) : NaN);
