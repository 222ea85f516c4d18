import { nanoid } from 'nanoid';
import type { CorvaneError } from '$lib/result/corvane-error';
import { isOk, type Result } from '$lib/result/result';
import type { SoundEvent } from '$lib/services/sound/sound-service';
import type { Recording, Transformation, TransformationRun } from '$lib/workspace/schemas';
import type { Delivery } from './delivery';
import type { Log, Notifier } from './types';

/** This window's trigger state; a reload starts it afresh. */
export class ActionFlags {
	isRecordingOperationBusy = false;
	isPipelineRunning = false;
	isCooldown = false;
	manualRecordingStartTime: number | null = null;
}

export const COOLDOWN_MS = 700;

export const PIPELINE_STARTED = 'voxquill:pipeline-started';
export const PIPELINE_COMPLETE = 'voxquill:pipeline-complete';
export const PIPELINE_ERROR = 'voxquill:pipeline-error';

export type PipelineInput = {
	blob: Blob;
	recordingId?: string;
	toastId: string;
	completionTitle: string;
	completionDescription: string;
};

export type PipelineDeps = {
	flags: ActionFlags;
	notify: Notifier;
	log: Log;
	recordings: {
		set(row: Omit<Recording, '_v'>): void;
		update(id: string, partial: Partial<Recording>): unknown;
	};
	saveAudio: (id: string, blob: Blob) => Promise<Result<void, unknown>>;
	transcribe: (blob: Blob) => Promise<Result<string, unknown>>;
	delivery: Delivery;
	playSound: (event: SoundEvent) => void;
	selectedTransformationId: () => string | null;
	clearSelectedTransformation: () => void;
	transformation: (id: string) => Transformation | undefined;
	transformRecording: (input: {
		recordingId: string;
		transformation: Transformation;
	}) => Promise<Result<TransformationRun, CorvaneError>>;
	/**
	 * Settles once the workspace's stored rows and settings are in. A dictation may end before that,
	 * while the tables are still empty: the selected transformation is judged only after it, so an
	 * early take neither loses nor overrides it.
	 */
	storedStateLoaded?: () => Promise<unknown>;
	/** The pipeline's three signals to the tray and the home page of this window. */
	signal: (event: typeof PIPELINE_STARTED | typeof PIPELINE_COMPLETE | typeof PIPELINE_ERROR) => void;
	/**
	 * The gate of side work (notifications, tray, files, the audio save): held from the start until
	 * the transcription's call has left the page, and again while the transcript is delivered.
	 */
	sideWork?: { hold(): () => void };
	/** Asked just before the transcription starts: settles once its call has left the page. */
	transcriptionPosted?: () => { posted: Promise<unknown>; cancel(): void };
	newId?: () => string;
	now?: () => Date;
	setTimer?: (run: () => void, ms: number) => unknown;
};

export const isCorvaneError = (e: unknown): e is CorvaneError =>
	typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'CorvaneError';

const toTransformations = {
	type: 'link',
	label: 'Select a different transformation',
	href: '/transformations'
} as const;

/** Turns one captured blob into a stored recording, a delivered transcript and, if chosen, a transformed text. */
export function createPipeline(deps: PipelineDeps) {
	const { flags, notify, log } = deps;
	const newId = deps.newId ?? (() => nanoid());
	const now = deps.now ?? (() => new Date());
	const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
	// A workspace that never loads leaves only the empty tables to judge by, as before.
	const storedStateLoaded = () => Promise.resolve(deps.storedStateLoaded?.()).catch(() => undefined);

	function enterCooldown(): void {
		flags.isCooldown = true;
		log.info(`[Trigger] cooldown started (${COOLDOWN_MS}ms)`);
		// Every delivery starts its own timer; the first to expire ends the cool-down.
		setTimer(() => {
			flags.isCooldown = false;
			log.info('[Trigger] cooldown ended — ready');
		}, COOLDOWN_MS);
	}

	async function transcribeSafely(blob: Blob): Promise<Result<string, unknown>> {
		try {
			return await deps.transcribe(blob);
		} catch (error) {
			return { data: null, error };
		}
	}

	async function runSelectedTransformation(recordingId: string): Promise<void> {
		await storedStateLoaded();
		const selectedId = deps.selectedTransformationId();
		if (!selectedId) return;
		const transformation = deps.transformation(selectedId);
		if (!transformation) {
			deps.clearSelectedTransformation();
			notify.warning({
				title: '⚠️ No matching transformation found',
				description: 'No matching transformation found. Please select a different transformation.',
				action: toTransformations
			});
			return;
		}
		const toastId = newId();
		notify.loading({
			id: toastId,
			title: '🔄 Running transformation...',
			description: 'Applying your selected transformation to the transcribed text...'
		});
		const r = await deps.transformRecording({ recordingId, transformation });
		if (r.error) {
			notify.error({ id: toastId, ...r.error });
			return;
		}
		const run = r.data;
		if (run.status === 'failed') {
			notify.error({
				id: toastId,
				title: '⚠️ Transformation error',
				description: run.error,
				action: { type: 'more-details', error: run.error }
			});
			return;
		}
		deps.playSound('transformationComplete');
		await deps.delivery.deliverTransformationResult({ text: run.status === 'completed' ? run.output : '', toastId });
	}

	/** Resolves once everything, the optional transformation included, is done; never fails. */
	async function processRecordingPipeline(input: PipelineInput): Promise<void> {
		const releaseUntilPosted = deps.sideWork?.hold() ?? (() => {});
		const at = now().toISOString();
		const id = input.recordingId ?? newId();
		const pipelineToastId = newId();
		notify.loading({
			id: pipelineToastId,
			title: '📋 Transcribing...',
			description: 'Your recording is being transcribed...'
		});

		deps.recordings.set({
			id,
			title: '',
			recordedAt: at,
			updatedAt: at,
			transcript: '',
			transcriptionStatus: 'UNPROCESSED'
		});
		deps.recordings.update(id, { transcriptionStatus: 'TRANSCRIBING' });

		// The save and the transcription run side by side; delivery waits only for the text.
		const posted = deps.transcriptionPosted?.();
		const saving = deps.saveAudio(id, input.blob).catch((error: unknown) => ({ data: null, error }));
		const transcribing = transcribeSafely(input.blob);
		void Promise.race([posted?.posted ?? transcribing, transcribing]).finally(() => {
			posted?.cancel();
			releaseUntilPosted();
		});

		flags.isPipelineRunning = true;
		log.info('[Pipeline] started — transcription in progress');
		deps.signal(PIPELINE_STARTED);

		const transcript = await transcribing;
		if (!isOk(transcript)) {
			flags.isPipelineRunning = false;
			deps.signal(PIPELINE_ERROR);
			deps.recordings.update(id, { transcriptionStatus: 'FAILED' });
			const error = transcript.error;
			if (isCorvaneError(error)) notify.error({ id: pipelineToastId, ...error });
			else
				notify.error({
					id: pipelineToastId,
					title: '❌ Failed to transcribe recording',
					description: 'Your recording could not be transcribed.',
					action: { type: 'more-details', error }
				});
			return;
		}

		const text = transcript.data;
		deps.playSound('transcriptionComplete');
		const releaseAfterDelivery = deps.sideWork?.hold() ?? (() => {});
		try {
			await deps.delivery.deliverTranscriptionResult({ text, toastId: pipelineToastId });
		} finally {
			releaseAfterDelivery();
		}
		flags.isPipelineRunning = false;
		enterCooldown();
		log.info('[Pipeline] complete — cooldown started');
		deps.signal(PIPELINE_COMPLETE);

		const saved = await saving;
		if (saved.error !== null) {
			notify.warning({
				id: input.toastId,
				title: '⚠️ Audio not saved',
				description: 'Transcription delivered but audio blob was not saved.',
				action: { type: 'more-details', error: saved.error }
			});
		}
		notify.success({ id: input.toastId, title: input.completionTitle, description: input.completionDescription });

		deps.recordings.update(id, { transcript: text, transcriptionStatus: 'DONE' });
		await runSelectedTransformation(id);
	}

	return { processRecordingPipeline, enterCooldown };
}

export type Pipeline = ReturnType<typeof createPipeline>;

/** Follows one of the pipeline's signals in this window; the same shape as the bridge's `listen`. */
export async function listenInWindow<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
	const h = () => handler(undefined as T);
	window.addEventListener(event, h);
	return () => window.removeEventListener(event, h);
}
