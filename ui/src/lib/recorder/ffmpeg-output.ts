/** The recording formats offered for the FFmpeg method, with the encoder and container each one uses. */
export const FFMPEG_FORMATS = [
	{ value: 'wav', label: 'WAV - Best quality & compatibility', codec: 'pcm_s16le', container: 'wav', extension: 'wav' },
	{ value: 'mp3', label: 'MP3 - Compressed & compatible', codec: 'libmp3lame', container: 'mp3', extension: 'mp3' },
	{ value: 'ogg', label: 'OGG - Good compression', codec: 'libvorbis', container: 'ogg', extension: 'ogg' },
	{ value: 'opus', label: 'Opus - Smallest files', codec: 'libopus', container: 'ogg', extension: 'opus' },
	{ value: 'aac', label: 'AAC - Apple devices', codec: 'aac', container: 'mp4', extension: 'm4a' }
] as const;
export type FfmpegFormat = (typeof FFMPEG_FORMATS)[number]['value'];

export const SAMPLE_RATES = [
	{ value: '16000', label: '16 kHz - Optimized for speech' },
	{ value: '44100', label: '44.1 kHz - CD quality' },
	{ value: '48000', label: '48 kHz - Studio quality' }
];

export const OGG_QUALITIES = [
	{ value: '0', label: 'Q0 - ~64 kbps' },
	{ value: '2', label: 'Q2 - ~96 kbps' },
	{ value: '3', label: 'Q3 - ~112 kbps' },
	{ value: '5', label: 'Q5 - ~160 kbps (Recommended)' },
	{ value: '7', label: 'Q7 - ~224 kbps' },
	{ value: '10', label: 'Q10 - ~500 kbps (Maximum)' }
];

export const FFMPEG_BITRATES = [
	{ value: '64', label: '64 kbps - Smaller files' },
	{ value: '128', label: '128 kbps - Good quality' },
	{ value: '192', label: '192 kbps - Better quality' },
	{ value: '256', label: '256 kbps - Excellent' },
	{ value: '320', label: '320 kbps - Maximum' }
];

export type OutputSelection = { format: FfmpegFormat; sampleRate: string; bitrate: string; quality: string };

const numberAfter = (options: string, flags: string[]): string | null => {
	const words = options.trim().split(/\s+/);
	for (let i = 0; i < words.length - 1; i++) {
		if (!flags.includes(words[i])) continue;
		const m = /^(\d+(?:\.\d+)?)k?$/i.exec(words[i + 1]);
		if (m) return m[1];
	}
	return null;
};

/** The choices the output options stand for; anything they do not say takes its usual value. */
export function readOutputSelection(options: string): OutputSelection {
	const format: FfmpegFormat = options.includes('libopus')
		? 'opus'
		: options.includes('libmp3lame')
			? 'mp3'
			: options.includes('libvorbis')
				? 'ogg'
				: options.includes('aac')
					? 'aac'
					: 'wav';
	return {
		format,
		sampleRate: numberAfter(options, ['-ar']) ?? '16000',
		bitrate: numberAfter(options, ['-b:a']) ?? '128',
		quality: numberAfter(options, ['-q:a', '-qscale:a']) ?? '5'
	};
}

/** The output options for a selection, the pieces joined by single spaces. */
export function buildOutputOptions(s: OutputSelection): string {
	const format = FFMPEG_FORMATS.find((f) => f.value === s.format) ?? FFMPEG_FORMATS[0];
	const words = ['-f', format.container, '-acodec', format.codec];
	if (s.format === 'mp3' || s.format === 'opus' || s.format === 'aac') words.push('-b:a', `${s.bitrate}k`);
	if (s.format === 'ogg') words.push('-q:a', s.quality);
	words.push('-ar', s.sampleRate, '-ac', '1');
	return words.join(' ');
}
