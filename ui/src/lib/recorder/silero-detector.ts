import type { CreateDetector } from './vad-recorder.svelte';

/** Where the build puts the detector's model, worklet and inference runtime (see vite.config.ts). */
export const VAD_ASSET_PATH = '/vad/';

/**
 * The Silero voice detector (model version 5) running on ONNX Runtime's WebAssembly build, all
 * loaded from the application's own assets. One thread: the page is not cross-origin isolated,
 * so shared memory for worker threads is not available.
 */
export const createSileroDetector: CreateDetector = async (stream, callbacks) => {
	const { MicVAD } = await import('@ricky0123/vad-web');
	return MicVAD.new({
		model: 'v5',
		baseAssetPath: VAD_ASSET_PATH,
		onnxWASMBasePath: VAD_ASSET_PATH,
		ortConfig: (ort) => {
			ort.env.wasm.numThreads = 1;
			ort.env.logLevel = 'error';
		},
		submitUserSpeechOnPause: true,
		startOnLoad: false,
		// The stream belongs to the recorder, which releases it; pausing must not end it.
		getStream: async () => stream,
		pauseStream: async () => {},
		resumeStream: async () => stream,
		...callbacks
	});
};
