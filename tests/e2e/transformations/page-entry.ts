// Loaded into the real program's main window by transformations.mjs: the interface's own
// transformation engine, provider clients and plugin-backed fetch, run against a loopback server.
import { bridge } from '$lib/bridge';
import { createPluginFetch } from '$lib/http/plugin-fetch';
import type { CompletionServices } from '$lib/transformations/completion-services';
import { OpenaiCompatibleCompletionService, openaiLibrary } from '$lib/transformations/openai-compatible-completion-service';
import { HttpService } from '$lib/http/http-service';
import { SpeachesTranscriptionService } from '$lib/transcription/cloud/speaches-transcription-service';
import { generateDefaultStep, generateDefaultTransformation } from '$lib/transformations/defaults';
import { TransformationEngine } from '$lib/transformations/engine';
import type { TransformationStep } from '$lib/workspace/schemas';

const pageFetch: typeof fetch = (input, init) => fetch(input, init);
const nativeFetch = createPluginFetch(bridge(), pageFetch);

export async function promptTransformation(origin: string, input: string) {
	const written: string[] = [];
	const engine = new TransformationEngine({
		runs: { set: (row) => void written.push(`run:${row.status}`) },
		stepRuns: { set: (row) => void written.push(`step${row.order}:${row.status}`) },
		// Only the provider this run uses, so the injected script stays small.
		completions: {
			openai: new OpenaiCompatibleCompletionService({
				label: 'OpenAI',
				library: openaiLibrary,
				baseURL: `${origin}/v1`,
				fetch: nativeFetch
			})
		} as unknown as CompletionServices,
		apiKey: () => 'sk-e2e-key',
		customBaseUrl: () => ''
	});
	const transformation = generateDefaultTransformation();
	const step = (over: Partial<TransformationStep>, order: number) => ({
		...generateDefaultStep({ transformationId: transformation.id, order }),
		...over
	});
	const steps = [
		step({ type: 'find_replace', findText: 'teh', replaceText: 'the' }, 0),
		step({ inferenceProvider: 'OpenAI', systemPromptTemplate: 'Fix the text.', userPromptTemplate: '{{input}}' }, 1)
	];
	const { data, error } = await engine.runTransformation({ input, transformation, steps, recordingId: null });
	return { run: data, error, written };
}

export async function selfHostedTranscription(origin: string, bytes: number[]) {
	const speaches = new SpeachesTranscriptionService({ http: new HttpService(nativeFetch) });
	return speaches.transcribe(new Blob([new Uint8Array(bytes)], { type: 'audio/wav' }), {
		outputLanguage: 'en',
		prompt: '',
		temperature: '0',
		modelId: 'e2e-model',
		baseUrl: origin
	});
}
