// @ts-nocheck -- runs in the audio worklet scope, whose globals the page's types do not describe.
// Runs on the audio rendering thread: hands the first channel of the input to the page in blocks
// of BLOCK samples, and whatever is left when the page asks for a flush.
const BLOCK = 4096;

class PcmCaptureProcessor extends AudioWorkletProcessor {
	constructor() {
		super();
		this.buffer = new Float32Array(BLOCK);
		this.filled = 0;
		this.port.onmessage = (event) => {
			if (event.data !== 'flush') return;
			this.port.postMessage({ samples: this.buffer.slice(0, this.filled), last: true });
			this.filled = 0;
		};
	}

	process(inputs) {
		const channel = inputs[0] && inputs[0][0];
		if (!channel) return true;
		let at = 0;
		while (at < channel.length) {
			const n = Math.min(channel.length - at, BLOCK - this.filled);
			this.buffer.set(channel.subarray(at, at + n), this.filled);
			this.filled += n;
			at += n;
			if (this.filled === BLOCK) {
				this.port.postMessage({ samples: this.buffer.slice(), last: false });
				this.filled = 0;
			}
		}
		return true;
	}
}

registerProcessor('voxquill-pcm-capture', PcmCaptureProcessor);
