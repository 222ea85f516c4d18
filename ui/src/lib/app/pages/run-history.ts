import { corvane, transformationRuns } from '$lib/app';
import { rpc } from '$lib/app';
import { deleteTransformationRuns } from '$lib/transformations/save-transformation';
import type { TransformationRun, TransformationStepRun } from '$lib/workspace/schemas';

const stepRuns = () => corvane.tables.transformationStepRuns;

export function stepRunsOf(runId: string): TransformationStepRun[] {
	return stepRuns()
		.filter((s) => s.transformationRunId === runId)
		.sort((a, b) => a.order - b.order);
}

export function deleteRuns(runs: TransformationRun[]): void {
	deleteTransformationRuns(
		{ batch: corvane.batch, transformationRuns },
		runs.map((r) => r.id)
	);
}

export function deleteAllRuns(runs: TransformationRun[]): void {
	const n = runs.length;
	deleteRuns(runs);
	void rpc.notify.success({
		title: `${n} ${n === 1 ? 'run' : 'runs'} deleted successfully`,
		description: 'All transformation runs have been deleted.'
	});
}

export function deleteRun(run: TransformationRun): void {
	deleteRuns([run]);
	void rpc.notify.success({
		title: 'Run deleted successfully',
		description: 'Your transformation run has been deleted.'
	});
}
