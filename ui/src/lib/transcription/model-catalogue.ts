/** The engines that run on this machine, named as the service setting names them. */
export type LocalEngine = 'whispercpp' | 'parakeet' | 'moonshine';

export type ModelFile = { url: string; filename: string; sizeBytes: number };

type EntryBase = {
	id: string;
	name: string;
	description: string;
	/** Display text. */
	size: string;
	/** All files together. */
	sizeBytes: number;
};

export type WhisperModel = EntryBase & { engine: 'whispercpp'; file: { url: string; filename: string } };
export type ParakeetModel = EntryBase & { engine: 'parakeet'; directoryName: string; files: ModelFile[] };
export type MoonshineModel = EntryBase & {
	engine: 'moonshine';
	directoryName: string;
	files: ModelFile[];
	language: 'en';
};
export type DirectoryModel = ParakeetModel | MoonshineModel;
export type ModelEntry = WhisperModel | DirectoryModel;

const WHISPER_REPO = 'https://huggingface.co/ggerganov/whisper.cpp/resolve/main';

const whisper = (id: string, name: string, size: string, sizeBytes: number): WhisperModel => ({
	id,
	name,
	description: `${name} · ${id} · Local`,
	size,
	sizeBytes,
	engine: 'whispercpp',
	file: { url: `${WHISPER_REPO}/ggml-${id}.bin`, filename: `ggml-${id}.bin` }
});

export const WHISPER_MODELS: readonly WhisperModel[] = [
	whisper('tiny.en', 'Fast', '78 MB', 77704715),
	whisper('base.en', 'Balanced', '148 MB', 147951465),
	whisper('small.en', 'Better', '488 MB', 487601967)
];

const PARAKEET_REPO = 'https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main';
const parakeetFile = (filename: string, sizeBytes: number): ModelFile => ({
	url: `${PARAKEET_REPO}/${filename}`,
	filename,
	sizeBytes
});

export const PARAKEET_MODELS: readonly ParakeetModel[] = [
	{
		id: 'parakeet-tdt-0.6b-v3-int8',
		name: 'Parakeet TDT 0.6B v3 (INT8)',
		description: 'Fast and accurate NVIDIA NeMo model',
		size: '~670 MB',
		sizeBytes: 670619803,
		engine: 'parakeet',
		directoryName: 'parakeet-tdt-0.6b-v3-int8',
		files: [
			parakeetFile('config.json', 97),
			parakeetFile('decoder_joint-model.int8.onnx', 18202004),
			parakeetFile('encoder-model.int8.onnx', 652183999),
			parakeetFile('nemo128.onnx', 139764),
			parakeetFile('vocab.txt', 93939)
		]
	}
];

const MOONSHINE_REPO = 'https://huggingface.co/UsefulSensors/moonshine/resolve/main/onnx/merged';
// Both variants share one tokenizer file.
const MOONSHINE_TOKENIZER: ModelFile = {
	url: 'https://huggingface.co/UsefulSensors/moonshine-tiny/resolve/main/tokenizer.json',
	filename: 'tokenizer.json',
	sizeBytes: 1985534
};

const moonshine = (
	variant: 'tiny' | 'base',
	name: string,
	description: string,
	size: string,
	encoderBytes: number,
	decoderBytes: number
): MoonshineModel => {
	const file = (filename: string, sizeBytes: number): ModelFile => ({
		url: `${MOONSHINE_REPO}/${variant}/quantized/${filename}`,
		filename,
		sizeBytes
	});
	return {
		id: `moonshine-${variant}-en`,
		name,
		description,
		size,
		sizeBytes: encoderBytes + decoderBytes + MOONSHINE_TOKENIZER.sizeBytes,
		engine: 'moonshine',
		directoryName: `moonshine-${variant}-en`,
		language: 'en',
		files: [
			file('encoder_model.onnx', encoderBytes),
			file('decoder_model_merged.onnx', decoderBytes),
			MOONSHINE_TOKENIZER
		]
	};
};

export const MOONSHINE_MODELS: readonly MoonshineModel[] = [
	moonshine(
		'tiny',
		'Moonshine Tiny (English)',
		'Fast and efficient English transcription (~28 MB)',
		'~30 MB',
		7937661,
		20243286
	),
	moonshine(
		'base',
		'Moonshine Base (English)',
		'Higher accuracy English transcription (~65 MB)',
		'~65 MB',
		20513063,
		42498870
	)
];

export const MODELS_BY_ENGINE: Record<LocalEngine, readonly ModelEntry[]> = {
	whispercpp: WHISPER_MODELS,
	parakeet: PARAKEET_MODELS,
	moonshine: MOONSHINE_MODELS
};

/** Below nine tenths of its catalogue size a file is taken for an interrupted download. */
export const isModelFileSizeValid = (actual: number, expected: number): boolean => actual >= expected * 0.9;

const MOONSHINE_VARIANTS = ['tiny', 'base'] as const;
const MOONSHINE_LANGUAGES = ['en'] as const;
/** The Moonshine engine picks its variant from the folder's name, so the path must end in one. */
export const MOONSHINE_DIR_PATTERN = new RegExp(
	`moonshine-(${MOONSHINE_VARIANTS.join('|')})-(${MOONSHINE_LANGUAGES.join('|')})$`
);

/** Megabytes of 1,000,000 bytes, rounded, as the corruption messages state them. */
export const wholeMegabytes = (bytes: number): number => Math.round(bytes / 1_000_000);

/** The last component of a path, whichever separator it uses. */
export const lastPathComponent = (path: string): string => path.split(/[\\/]/).filter(Boolean).pop() ?? '';

/** The file or folder name under which an entry lives on disk. */
export const entryDiskName = (entry: ModelEntry): string =>
	entry.engine === 'whispercpp' ? entry.file.filename : entry.directoryName;

/** The catalogue entry whose file or folder name ends the path, if any. */
export function catalogueEntryForPath(catalogue: readonly ModelEntry[], path: string): ModelEntry | undefined {
	const trimmed = path.replace(/[\\/]+$/, '');
	return catalogue.find((entry) => trimmed.endsWith(entryDiskName(entry)));
}
