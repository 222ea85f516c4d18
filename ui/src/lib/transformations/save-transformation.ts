import type { Transformation, TransformationStep } from '$lib/workspace/schemas';
import { nowIso } from './defaults';

type Deps = {
	batch: <T>(fn: () => T) => T;
	transformations: { set(row: Transformation): void; delete(id: string): void };
	transformationSteps: {
		set(row: TransformationStep): void;
		deleteByTransformationId(id: string): void;
	};
};

/**
 * Saves a transformation and replaces its steps as a set, in one transaction: steps take their
 * list positions as `order`, and steps removed in the editor are gone.
 */
export function saveTransformationWithSteps(
	deps: Deps,
	transformation: Transformation,
	steps: TransformationStep[]
): void {
	deps.batch(() => {
		deps.transformations.set({ ...transformation, updatedAt: nowIso() });
		deps.transformationSteps.deleteByTransformationId(transformation.id);
		for (const [order, step] of steps.entries())
			deps.transformationSteps.set({ ...step, transformationId: transformation.id, order });
	});
}

/** The editor's delete: the steps first, then the transformation. */
export function deleteTransformationWithSteps(deps: Deps, id: string): void {
	deps.transformationSteps.deleteByTransformationId(id);
	deps.transformations.delete(id);
}

/**
 * The list's row and bulk delete: the transformation rows only, in one transaction. Their steps
 * stay in the workspace, reached by nothing once their transformation is gone.
 */
export function deleteTransformations(deps: Pick<Deps, 'batch' | 'transformations'>, ids: string[]): void {
	deps.batch(() => {
		for (const id of ids) deps.transformations.delete(id);
	});
}

/**
 * The run history's delete, one run or all it shows, in one transaction. Step runs are kept:
 * they stay in the workspace after their run is gone.
 */
export function deleteTransformationRuns(
	deps: { batch: <T>(fn: () => T) => T; transformationRuns: { delete(id: string): void } },
	ids: string[]
): void {
	deps.batch(() => {
		for (const id of ids) deps.transformationRuns.delete(id);
	});
}
