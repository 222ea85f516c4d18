import { z } from 'zod';
import { defineTable } from './define-table';

const time = z.string();
const transcriptionStatus = z.enum(['UNPROCESSED', 'TRANSCRIBING', 'DONE', 'FAILED']);

export const RecordingV1 = z.looseObject({
	id: z.string(),
	title: z.string(),
	subtitle: z.string(),
	timestamp: z.string(),
	createdAt: z.string(),
	updatedAt: z.string(),
	transcribedText: z.string(),
	transcriptionStatus,
	_v: z.literal(1)
});

export const RecordingV2 = z.looseObject({
	id: z.string(),
	title: z.string(),
	recordedAt: time,
	updatedAt: time,
	transcript: z.string(),
	transcriptionStatus,
	duration: z.number().optional(),
	_v: z.literal(2)
});

export type Recording = z.infer<typeof RecordingV2>;

export const Transformation = z.looseObject({
	id: z.string(),
	title: z.string(),
	description: z.string(),
	createdAt: time,
	updatedAt: time,
	_v: z.literal(1)
});
export type Transformation = z.infer<typeof Transformation>;

export const INFERENCE_PROVIDERS = ['OpenAI', 'Groq', 'Anthropic', 'Google', 'OpenRouter', 'Custom'] as const;

export const TransformationStep = z.looseObject({
	id: z.string(),
	transformationId: z.string(),
	order: z.number(),
	type: z.enum(['prompt_transform', 'find_replace']),
	inferenceProvider: z.enum(INFERENCE_PROVIDERS),
	openaiModel: z.string(),
	groqModel: z.string(),
	anthropicModel: z.string(),
	googleModel: z.string(),
	openrouterModel: z.string(),
	customModel: z.string(),
	customBaseUrl: z.string(),
	systemPromptTemplate: z.string(),
	userPromptTemplate: z.string(),
	findText: z.string(),
	replaceText: z.string(),
	useRegex: z.boolean(),
	_v: z.literal(1)
});
export type TransformationStep = z.infer<typeof TransformationStep>;

const runStatus = z.discriminatedUnion('status', [
	z.looseObject({ status: z.literal('running') }),
	z.looseObject({ status: z.literal('completed'), output: z.string() }),
	z.looseObject({ status: z.literal('failed'), error: z.string() })
]);

export const TransformationRun = z
	.looseObject({
		id: z.string(),
		transformationId: z.string(),
		recordingId: z.string().nullable(),
		input: z.string(),
		startedAt: time,
		completedAt: time.nullable(),
		_v: z.literal(1)
	})
	.and(runStatus);
export type TransformationRun = z.infer<typeof TransformationRun>;

export const TransformationStepRun = z
	.looseObject({
		id: z.string(),
		transformationRunId: z.string(),
		stepId: z.string(),
		order: z.number(),
		input: z.string(),
		startedAt: time,
		completedAt: time.nullable(),
		_v: z.literal(1)
	})
	.and(runStatus);
export type TransformationStepRun = z.infer<typeof TransformationStepRun>;

function migrateRecording(value: z.infer<typeof RecordingV1> | Recording): Recording {
	if (value._v === 2) return value as Recording;
	const { subtitle: _s, createdAt: _c, timestamp, transcribedText, _v, ...rest } = value;
	return { ...rest, recordedAt: timestamp, transcript: transcribedText, _v: 2 } as Recording;
}

export const tableDefinitions = {
	recordings: defineTable<Recording>(RecordingV1, RecordingV2, migrateRecording),
	transformations: defineTable<Transformation>(Transformation),
	transformationSteps: defineTable<TransformationStep>(TransformationStep),
	transformationRuns: defineTable<TransformationRun>(TransformationRun as z.ZodType<TransformationRun>),
	transformationStepRuns: defineTable<TransformationStepRun>(TransformationStepRun as z.ZodType<TransformationStepRun>)
};

export type TableName = keyof typeof tableDefinitions;
export const TABLE_NAMES = Object.keys(tableDefinitions) as TableName[];
