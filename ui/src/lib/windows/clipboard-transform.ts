import type { CorvaneError } from '$lib/result/corvane-error';
import type { Result } from '$lib/result/result';
import type { Transformation } from '$lib/workspace/schemas';

export type ClipboardTransformDeps = {
	newToastId(): string;
	loading(toast: { id: string; title: string; description: string }): void;
	showError(id: string, error: CorvaneError): void;
	transform(input: string, transformation: Transformation): Promise<Result<string, CorvaneError>>;
	playDone(): void;
	deliver(text: string, toastId: string): Promise<unknown>;
	hide(): Promise<void>;
};

/**
 * Runs the chosen transformation on the clipboard's text and delivers the result like any
 * transformation output; the window goes away either way. Empty text runs nothing.
 */
export async function transformClipboard(
	text: string,
	transformation: Transformation,
	deps: ClipboardTransformDeps
): Promise<void> {
	if (text === '') return;
	const id = deps.newToastId();
	deps.loading({ id, title: '🔄 Running transformation...', description: 'Transforming your clipboard text...' });
	const result = await deps.transform(text, transformation);
	if (result.error) {
		deps.showError(id, result.error);
		return deps.hide();
	}
	deps.playDone();
	await deps.deliver(result.data, id);
	return deps.hide();
}
