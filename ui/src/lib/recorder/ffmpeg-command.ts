import type { Device } from './types';

/** Which capture layer ffmpeg reads from: AVFoundation on macOS, PulseAudio elsewhere. */
export type FfmpegPlatform = 'macos' | 'linux';

export const defaultFfmpegInputOptions = (platform: FfmpegPlatform) =>
	platform === 'macos' ? '-f avfoundation' : '-f pulse';

/** The command line that lists the capture devices, and which output stream carries the list. */
export function listDevicesCommand(platform: FfmpegPlatform): { command: string; stream: 'stdout' | 'stderr' } {
	return platform === 'macos'
		? { command: 'ffmpeg -f avfoundation -list_devices true -i ""', stream: 'stderr' }
		: { command: 'ffmpeg -hide_banner -sources pulse', stream: 'stdout' };
}

const AVFOUNDATION_LINE = /\[AVFoundation.*?\]\s+\[(\d+)\]\s+(.+)/;
// "* name [description] (kind)"; the star marks the server's default source.
const PULSE_LINE = /^\s*(\*?)\s*(\S+)\s+\[(.*)\]\s+\([^)]*\)\s*$/;

/**
 * The devices of a listing, in listed order, each name once; on PulseAudio the server's default
 * source comes first, so that a start with no device chosen records from the system's microphone.
 */
export function parseDeviceListing(platform: FfmpegPlatform, output: string): Device[] {
	const devices: Device[] = [];
	const seen = new Set<string>();
	for (const line of output.split(/\r?\n/)) {
		let device: Device | null = null;
		let isDefault = false;
		if (platform === 'macos') {
			const m = AVFOUNDATION_LINE.exec(line);
			if (m) device = { id: m[2].trim(), label: m[2].trim() };
		} else {
			const m = PULSE_LINE.exec(line);
			// An output's monitor replays what the speakers play; it is no microphone.
			if (m && !m[2].endsWith('.monitor')) {
				device = { id: m[2], label: m[3].trim() || m[2] };
				isDefault = m[1] === '*';
			}
		}
		if (device && !seen.has(device.id)) {
			seen.add(device.id);
			if (isDefault) devices.unshift(device);
			else devices.push(device);
		}
	}
	return devices;
}

/** The file extension that the output options' encoder writes. */
export function extensionForOutputOptions(outputOptions: string): string {
	if (outputOptions.includes('libopus')) return 'opus';
	if (outputOptions.includes('libmp3lame')) return 'mp3';
	if (outputOptions.includes('libvorbis')) return 'ogg';
	if (outputOptions.includes('aac')) return 'm4a';
	return 'wav';
}

/**
 * The recording command line. The core splits it on blanks, honouring double quotes only, so the
 * device and the output path are the only quoted words.
 */
export function buildRecordCommand(opts: {
	platform: FfmpegPlatform;
	globalOptions: string;
	inputOptions: string;
	device: string;
	outputOptions: string;
	outputPath: string;
}): string {
	const input = opts.platform === 'macos' ? `:${opts.device}` : opts.device;
	return [
		'ffmpeg',
		opts.globalOptions.trim(),
		opts.inputOptions.trim() || defaultFfmpegInputOptions(opts.platform),
		'-i',
		`"${input}"`,
		opts.outputOptions.trim(),
		`"${opts.outputPath}"`
	]
		.filter((word) => word !== '')
		.join(' ');
}
