/**
 * Where a WAV file's samples are and how they are stored, so that any stretch of a take can be read
 * by byte range and turned into float samples without decoding the whole file.
 */
export type WavLayout = {
	sampleRate: number;
	channels: number;
	/** Bytes per sample of one channel: 1, 2, 3 or 4. */
	bytesPerSample: number;
	float: boolean;
	/** Bytes per frame (one sample of every channel). */
	blockAlign: number;
	/** Byte offset of the first sample. */
	dataOffset: number;
	/** Number of frames in the file. */
	frames: number;
};

const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;

const tag = (v: DataView, at: number) =>
	String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3));

/**
 * Reads the layout from the start of a file of `fileSize` bytes. Answers null when the bytes are not
 * a WAV of plain integer or float samples this reader handles, or when `head` ends before the data
 * chunk starts (the caller then decodes the whole file instead).
 */
export function readWavLayout(head: Uint8Array, fileSize: number): WavLayout | null {
	const v = new DataView(head.buffer, head.byteOffset, head.byteLength);
	if (head.byteLength < 12 || tag(v, 0) !== 'RIFF' || tag(v, 8) !== 'WAVE') return null;
	let format: Omit<WavLayout, 'dataOffset' | 'frames'> | null = null;
	for (let at = 12; at + 8 <= head.byteLength;) {
		const id = tag(v, at);
		const size = v.getUint32(at + 4, true);
		const body = at + 8;
		if (id === 'fmt ' && body + 16 <= head.byteLength) {
			let code = v.getUint16(body, true);
			if (code === EXTENSIBLE && size >= 40 && body + 26 <= head.byteLength) code = v.getUint16(body + 24, true);
			const channels = v.getUint16(body + 2, true);
			const sampleRate = v.getUint32(body + 4, true);
			const blockAlign = v.getUint16(body + 12, true);
			const bits = v.getUint16(body + 14, true);
			const bytesPerSample = bits / 8;
			const float = code === IEEE_FLOAT && bits === 32;
			const integer = code === PCM && [1, 2, 3, 4].includes(bytesPerSample);
			if (!(float || integer) || channels < 1 || sampleRate < 1 || blockAlign !== channels * bytesPerSample)
				return null;
			format = { sampleRate, channels, bytesPerSample, float, blockAlign };
		} else if (id === 'data') {
			if (format === null) return null;
			// A recorder that was stopped hard may leave the size unwritten (0) or larger than the file.
			const inFile = Math.max(0, fileSize - body);
			const bytes = size === 0 || size > inFile ? inFile : size;
			return { ...format, dataOffset: body, frames: Math.floor(bytes / format.blockAlign) };
		}
		at = body + size + (size % 2);
	}
	return null;
}

/** The frames in `bytes` (whole frames from the data chunk) as one float array per channel. */
export function wavFramesToFloat(bytes: Uint8Array, layout: WavLayout): Float32Array[] {
	const frames = Math.floor(bytes.byteLength / layout.blockAlign);
	const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
	const out = Array.from({ length: layout.channels }, () => new Float32Array(frames));
	const { bytesPerSample: n, channels, float } = layout;
	const read: (at: number) => number = float
		? (at) => v.getFloat32(at, true)
		: n === 1
			? (at) => (v.getUint8(at) - 128) / 128
			: n === 2
				? (at) => v.getInt16(at, true) / 32768
				: n === 3
					? (at) => (v.getUint8(at) | (v.getUint8(at + 1) << 8) | (v.getInt8(at + 2) << 16)) / 8388608
					: (at) => v.getInt32(at, true) / 2147483648;
	for (let f = 0, at = 0; f < frames; f++) for (let c = 0; c < channels; c++, at += n) out[c][f] = read(at);
	return out;
}
