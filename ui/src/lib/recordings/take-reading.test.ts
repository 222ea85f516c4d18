import { describe, expect, it } from 'vitest';
import { openRangeSource } from './byte-source';
import { HEAD_BYTES, createTakeOpener } from './take-opener';
import { openTrack, type Pcm } from './take-track';
import { readWavLayout, wavFramesToFloat } from './wav-layout';

type WavSpec = {
	code?: number;
	bits: number;
	channels: number;
	rate?: number;
	frames: number[][];
	/** A chunk placed between "fmt " and "data" (odd sizes are padded). */
	extra?: number;
	/** The size written in the data chunk's header, when not the real one. */
	dataSize?: number;
	extensible?: number;
};

/** A WAV file as recorders write them; `frames` are per frame, per channel, in the sample format. */
function wavBytes({
	code = 1,
	bits,
	channels,
	rate = 16000,
	frames,
	extra,
	dataSize,
	extensible
}: WavSpec): Uint8Array {
	const n = bits / 8;
	const fmtSize = extensible === undefined ? 16 : 40;
	const extraBytes = extra === undefined ? 0 : 8 + extra + (extra % 2);
	const data = frames.length * channels * n;
	const b = Buffer.alloc(12 + 8 + fmtSize + extraBytes + 8 + data);
	b.write('RIFF', 0);
	b.writeUInt32LE(b.length - 8, 4);
	b.write('WAVE', 8);
	b.write('fmt ', 12);
	b.writeUInt32LE(fmtSize, 16);
	b.writeUInt16LE(extensible === undefined ? code : 0xfffe, 20);
	b.writeUInt16LE(channels, 22);
	b.writeUInt32LE(rate, 24);
	b.writeUInt32LE(rate * channels * n, 28);
	b.writeUInt16LE(channels * n, 32);
	b.writeUInt16LE(bits, 34);
	if (extensible !== undefined) {
		b.writeUInt16LE(22, 36);
		b.writeUInt16LE(extensible, 44);
	}
	let at = 20 + fmtSize;
	if (extra !== undefined) {
		b.write('LIST', at);
		b.writeUInt32LE(extra, at + 4);
		at += extraBytes;
	}
	b.write('data', at);
	b.writeUInt32LE(dataSize ?? data, at + 4);
	at += 8;
	for (const frame of frames)
		for (const v of frame) {
			if ((extensible ?? code) === 3) b.writeFloatLE(v, at);
			else if (n === 1) b.writeUInt8(v, at);
			else b.writeIntLE(v, at, n);
			at += n;
		}
	return new Uint8Array(b.buffer, b.byteOffset, b.length);
}

describe('reading a WAV take by its layout', () => {
	it.each([
		[
			'32-bit float mono (the native recorder)',
			{ code: 3, bits: 32, channels: 1, frames: [[0.5], [-0.25]] },
			[[0.5, -0.25]]
		],
		[
			'16-bit stereo',
			{
				bits: 16,
				channels: 2,
				frames: [
					[16384, -32768],
					[-16384, 32767]
				]
			},
			[
				[0.5, -0.5],
				[-1, 32767 / 32768]
			]
		],
		['24-bit mono', { bits: 24, channels: 1, frames: [[-8388608], [4194304]] }, [[-1, 0.5]]],
		['8-bit mono (unsigned)', { bits: 8, channels: 1, frames: [[0], [192]] }, [[-1, 0.5]]],
		['32-bit integer mono', { bits: 32, channels: 1, frames: [[-2147483648], [1073741824]] }, [[-1, 0.5]]],
		[
			'extensible float, after an odd-sized chunk',
			{ bits: 32, channels: 1, extensible: 3, extra: 5, frames: [[0.75]] },
			[[0.75]]
		]
	])('%s', (_, spec, expected) => {
		const bytes = wavBytes(spec as WavSpec);
		const layout = readWavLayout(bytes, bytes.byteLength);
		expect(layout).not.toBeNull();
		expect(layout!.frames).toBe(expected[0].length);
		expect(layout!.sampleRate).toBe(16000);
		const channels = wavFramesToFloat(bytes.subarray(layout!.dataOffset), layout!);
		expect(channels.map((c) => [...c])).toEqual(expected);
	});

	it('a take whose data size was never written is as long as the file', () => {
		const frames = Array.from({ length: 10 }, (_, i) => [i / 10]);
		for (const dataSize of [0, 0xffffffff]) {
			const bytes = wavBytes({ code: 3, bits: 32, channels: 1, frames, dataSize });
			expect(readWavLayout(bytes, bytes.byteLength)!.frames).toBe(10);
			// Only the head was read: the size comes from the file, not from the head.
			expect(readWavLayout(bytes.subarray(0, 60), bytes.byteLength + 4 * 100)!.frames).toBe(110);
		}
	});

	it.each([
		['not a WAV', new TextEncoder().encode('OggS and more bytes than a header')],
		['compressed samples', wavBytes({ code: 0x55, bits: 16, channels: 1, frames: [[1]] })],
		['64-bit float', wavBytes({ code: 3, bits: 64, channels: 1, frames: [] })],
		[
			'a head that ends before the data chunk',
			wavBytes({ bits: 16, channels: 1, extra: 4000, frames: [[1]] }).subarray(0, 100)
		]
	])('%s is left to the decoder', (_, bytes) => {
		expect(readWavLayout(bytes, 5000)).toBeNull();
	});
});

/** The program's file scheme over `file`: Range requests, long ranges answered in part. */
function fileScheme(file: Uint8Array, { cap = 8 << 20, ranges = true, status = 200 } = {}) {
	const asked: [number, number][] = [];
	const fetchFn = (async (_url: string, init?: RequestInit) => {
		if (status !== 200) return new Response(null, { status });
		const range = /bytes=(\d+)-(\d+)/.exec(new Headers(init?.headers).get('Range') ?? '');
		if (!ranges || range === null) return new Response(file.slice(), { status: 200 });
		const first = Number(range[1]);
		const last = Math.min(Number(range[2]), file.byteLength - 1, first + cap - 1);
		asked.push([first, last + 1]);
		return new Response(file.slice(first, last + 1), {
			status: 206,
			headers: { 'Content-Range': `bytes ${first}-${last}/${file.byteLength}` }
		});
	}) as typeof fetch;
	return { fetchFn, asked };
}

const sample = (i: number) => (((i * 7919) % 2000) - 1000) / 1024;
const floatTake = (seconds: number) =>
	wavBytes({ code: 3, bits: 32, channels: 1, frames: Array.from({ length: 16000 * seconds }, (_, i) => [sample(i)]) });
const noDecoder = () => Promise.reject(new Error('a WAV is not decoded'));
const noBlobs = {
	getBlob: async () => ({ data: null, error: { name: 'ReadFailed', message: 'none', cause: null } as const })
};

/** Every sample of the track from `from` on, read as the player reads it. */
async function playOut(track: { read(from: number): Promise<Pcm | null> }, from = 0) {
	const out: number[] = [];
	let first: number | null = null;
	for (
		let at = from, pcm;
		(pcm = await track.read(at)) !== null;
		at = pcm.start + pcm.channels[0].length / pcm.sampleRate
	) {
		first ??= pcm.start;
		out.push(...pcm.channels[0]);
	}
	return { first, out };
}

describe('opening a take to play it', () => {
	it('reads a WAV file by range: the head starts it, the rest comes a stretch at a time, sample for sample', async () => {
		const file = floatTake(10);
		for (const cap of [8 << 20, 100_000]) {
			const scheme = fileScheme(file, { cap });
			const open = createTakeOpener({
				locate: async (id) => `/recordings/${id}.wav`,
				blobs: noBlobs,
				fetchFn: scheme.fetchFn
			});
			const track = (await open('take', noDecoder)).data!;
			expect(track.duration).toBe(10);
			const start = await track.read(0);
			// Playing from the start needs nothing but the head.
			expect(scheme.asked).toEqual([[0, HEAD_BYTES]]);
			expect(start!.channels[0].length).toBe(Math.floor((HEAD_BYTES - 44) / 4));
			const { out } = await playOut(track);
			expect(out.length).toBe(160000);
			expect(out.every((v, i) => v === sample(i))).toBe(true);
			expect(Math.max(...scheme.asked.map(([a, b]) => b - a))).toBeLessThanOrEqual(Math.max(HEAD_BYTES, 16000 * 4 * 3));
		}
	});

	it('a seek reads from its own place in the file', async () => {
		const scheme = fileScheme(floatTake(10));
		const track = (
			await createTakeOpener({ locate: async () => '/r/t.wav', blobs: noBlobs, fetchFn: scheme.fetchFn })(
				't',
				noDecoder
			)
		).data!;
		const { first, out } = await playOut(track, 7.5);
		expect(first).toBe(7.5);
		expect(out.length).toBe(40000);
		expect(out.every((v, i) => v === sample(120000 + i))).toBe(true);
		expect(scheme.asked.slice(1).every(([a]) => a >= 44 + 120000 * 4)).toBe(true);
	});

	it('a server that ignores the range answers the whole file, which plays all the same', async () => {
		const source = await openRangeSource('x', HEAD_BYTES, fileScheme(floatTake(2), { ranges: false }).fetchFn);
		const { out } = await playOut(await openTrack(source.source, source.head, noDecoder));
		expect(out.every((v, i) => v === sample(i)) && out.length === 32000).toBe(true);
	});

	it('another format is read whole and decoded; audio without a file plays from the store', async () => {
		const ogg = new Uint8Array(200_000).fill(7);
		ogg.set(new TextEncoder().encode('OggS'));
		const decoded: number[] = [];
		const decode = async (bytes: ArrayBuffer) => {
			decoded.push(bytes.byteLength);
			return {
				sampleRate: 8000,
				numberOfChannels: 1,
				length: 8000 * 5,
				getChannelData: () => Float32Array.from({ length: 40000 }, (_, i) => sample(i))
			};
		};
		const fromFile = await createTakeOpener({
			locate: async () => '/r/t.ogg',
			blobs: noBlobs,
			fetchFn: fileScheme(ogg).fetchFn
		})('t', decode);
		expect(decoded).toEqual([200_000]);
		expect(fromFile.data!.duration).toBe(5);
		expect((await playOut(fromFile.data!)).out.every((v, i) => v === sample(i))).toBe(true);

		const legacy = {
			getBlob: async () => ({ data: new Blob([floatTake(1) as Uint8Array<ArrayBuffer>]), error: null })
		};
		const missing = async (id: string) => Promise.reject(new Error(`Audio file not found for key ${id}`));
		for (const locate of [missing, null]) {
			const fromStore = await createTakeOpener({ locate, blobs: legacy, fetchFn: fileScheme(ogg).fetchFn })(
				't',
				noDecoder
			);
			expect((await playOut(fromStore.data!)).out.length).toBe(16000);
		}
	});

	it.each([
		[
			'no file and nothing in the store',
			async () => Promise.reject(new Error('Audio file not found for key t')),
			200,
			'Audio file not found for key t'
		],
		['a file the scheme refuses', async () => '/elsewhere/t.wav', 403, 'answered 403']
	])('%s fails with ReadFailed', async (_, locate, status, cause) => {
		const r = await createTakeOpener({ locate, blobs: noBlobs, fetchFn: fileScheme(floatTake(1), { status }).fetchFn })(
			't',
			noDecoder
		);
		expect(r.error?.name).toBe('ReadFailed');
		expect(r.error?.message).toContain(cause);
	});
});
