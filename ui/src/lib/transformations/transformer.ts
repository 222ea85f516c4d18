import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { Ok, type Result } from '$lib/result/result';
import type { Recording, Transformation, TransformationRun, TransformationStep } from '$lib/workspace/schemas';
import type { TransformationEngine } from './engine';

const FAILED = '⚠️ Transformation failed';

/**
 * The transformer's operations as the screens and actions call them: the engine's outcomes turned
 * into answers the user can read.
 */
export class Transformer {
	constructor(
		private readonly deps: {
			engine: Pick<TransformationEngine, 'runTransformation'>;
			recordings: { get(id: string): Recording | undefined };
			steps: { getByTransformationId(id: string): TransformationStep[] };
		}
	) {}

	/** Runs the given steps (saved or not) on a text, with no recording. */
	async transformInput({
		input,
		transformation,
		steps
	}: {
		input: string;
		transformation: Transformation;
		steps: TransformationStep[];
	}): Promise<Result<string, CorvaneError>> {
		const { data: run, error } = await this.deps.engine.runTransformation({
			input,
			transformation,
			steps,
			recordingId: null
		});
		if (error) return CorvaneErr({ title: FAILED, description: error.message, serviceError: error });
		if (run.status === 'failed') return CorvaneErr({ title: FAILED, description: run.error, serviceError: run.error });
		if (run.status === 'completed' && run.output) return Ok(run.output);
		return CorvaneErr({
			title: '⚠️ Transformation produced no output',
			description: 'The transformation completed but produced no output.'
		});
	}

	/** Runs a transformation's saved steps on a stored recording's transcript; answers the run, completed or failed. */
	async transformRecording({
		recordingId,
		transformation
	}: {
		recordingId: string;
		transformation: Transformation;
	}): Promise<Result<TransformationRun, CorvaneError>> {
		const recording = this.deps.recordings.get(recordingId);
		if (!recording)
			return CorvaneErr({ title: '⚠️ Recording not found', description: 'Could not find the selected recording.' });
		const steps = this.deps.steps.getByTransformationId(transformation.id);
		const { data: run, error } = await this.deps.engine.runTransformation({
			input: recording.transcript,
			transformation,
			steps,
			recordingId
		});
		if (error) return CorvaneErr({ title: FAILED, serviceError: error });
		return Ok(run);
	}
}
