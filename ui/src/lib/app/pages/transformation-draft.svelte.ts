import { corvane, transformations, transformationSteps } from '$lib/app';
import { rpc } from '$lib/app';
import { generateDefaultStep, generateDefaultTransformation } from '$lib/transformations/defaults';
import {
	deleteTransformations,
	deleteTransformationWithSteps,
	saveTransformationWithSteps
} from '$lib/transformations/save-transformation';
import type { Transformation, TransformationStep } from '$lib/workspace/schemas';
import { nanoid } from 'nanoid';
import { confirmationDialog } from '$lib/components/confirmation-dialog.svelte';

const deps = { batch: corvane.batch, transformations, transformationSteps };
const copy = <T>(value: T): T => structuredClone($state.snapshot(value) as T);

/**
 * What the editor works on: a copy of a transformation and its steps taken when the editor
 * opens. Nothing reaches the workspace until `save`.
 */
export class TransformationDraft {
	transformation = $state<Transformation>(generateDefaultTransformation());
	steps = $state<TransformationStep[]>([]);
	#saved = $state('');

	constructor(existing?: Transformation) {
		if (existing) {
			this.transformation = copy(existing);
			this.steps = copy(transformationSteps.getByTransformationId(existing.id));
		}
		this.#saved = this.#fingerprint();
	}

	#fingerprint(): string {
		return JSON.stringify([this.transformation.title, this.transformation.description, this.steps]);
	}

	get dirty(): boolean {
		return this.#fingerprint() !== this.#saved;
	}

	addStep(): void {
		this.steps.push(generateDefaultStep({ transformationId: this.transformation.id, order: this.steps.length }));
	}

	duplicateStep(index: number): void {
		this.steps.splice(index + 1, 0, { ...copy(this.steps[index]), id: nanoid() });
	}

	deleteStep(index: number): void {
		this.steps.splice(index, 1);
	}

	save(): void {
		saveTransformationWithSteps(deps, copy(this.transformation), copy(this.steps));
		this.#saved = this.#fingerprint();
	}
}

export function saveDraft(draft: TransformationDraft, created: boolean): void {
	draft.save();
	void rpc.notify.success(
		created
			? { title: 'Created transformation!', description: 'Your transformation has been created successfully.' }
			: { title: 'Updated transformation!', description: 'Your transformation has been updated successfully.' }
	);
}

/**
 * Asks, then deletes one transformation: from the editor (`withSteps`) together with its steps,
 * from the list the row alone.
 */
export function confirmDeleteTransformation(
	id: string,
	description: string,
	{ withSteps, afterDelete }: { withSteps: boolean; afterDelete?: () => void }
): void {
	confirmationDialog.open({
		title: 'Delete transformation',
		description,
		confirm: { text: 'Delete', variant: 'destructive' },
		onConfirm: () => {
			if (withSteps) deleteTransformationWithSteps(deps, id);
			else deleteTransformations(deps, [id]);
			afterDelete?.();
			void rpc.notify.success({
				title: 'Deleted transformation!',
				description: 'Your transformation has been deleted successfully.'
			});
		}
	});
}

export function confirmDeleteTransformations(ids: string[], afterDelete?: () => void): void {
	confirmationDialog.open({
		title: 'Delete transformations',
		description: 'Are you sure you want to delete these transformations?',
		confirm: { text: 'Delete', variant: 'destructive' },
		onConfirm: () => {
			deleteTransformations(deps, ids);
			afterDelete?.();
			void rpc.notify.success({
				title: 'Deleted transformations!',
				description: 'Your transformations have been deleted successfully.'
			});
		}
	});
}
