import { nanoid } from 'nanoid';
import { bridge } from '$lib/bridge';
import { AudioBlobStoreLive, TextServiceLive, recordingsDir, removeRecordings } from '$lib/app';
import { rpc } from '$lib/app';
import { recordings } from '$lib/app';
import { isSaveCancelled } from '$lib/recordings/download-recording';
import type { CorvaneError } from '$lib/result/corvane-error';
import type { Recording, Transformation } from '$lib/workspace/schemas';
import { confirmationDialog } from '$lib/components/confirmation-dialog.svelte';
import {
	deliverTransformation,
	deliverTranscription,
	transcribeRecording,
	transcribeRecordings
} from '$lib/app/pages/pipeline-groups';

const isCorvaneError = (e: unknown): e is CorvaneError =>
	typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'CorvaneError';

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export async function transcribe(recording: Recording): Promise<void> {
	const id = nanoid();
	void rpc.notify.loading({ id, title: '📋 Transcribing...', description: 'Your recording is being transcribed...' });
	const { data: text, error } = await transcribeRecording(recording);
	if (error !== null) {
		const shown = isCorvaneError(error)
			? error
			: {
					title: '❌ Failed to transcribe recording',
					description: 'Your recording could not be transcribed.',
					action: { type: 'more-details' as const, error }
				};
		void rpc.notify.error({ id, ...shown });
		return;
	}
	void rpc.sound.playSoundIfEnabled('transcriptionComplete');
	await deliverTranscription(text, id);
}

export async function transform(recording: Recording, transformation: Transformation): Promise<void> {
	const id = nanoid();
	void rpc.notify.loading({
		id,
		title: '🔄 Running transformation...',
		description: 'Applying your selected transformation to the transcribed text...'
	});
	const { data: run, error } = await rpc.transformer.transformRecording({ recordingId: recording.id, transformation });
	if (error !== null) {
		void rpc.notify.error({
			id,
			...(isCorvaneError(error) ? error : { title: '⚠️ Transformation failed', description: String(error) })
		});
		return;
	}
	if (run.status === 'failed') {
		void rpc.notify.error({ id, title: '⚠️ Transformation error', description: run.error });
		return;
	}
	if (run.status === 'completed') {
		void rpc.sound.playSoundIfEnabled('transformationComplete');
		await deliverTransformation(run.output, id);
	}
}

export async function downloadAudio(recording: Recording): Promise<void> {
	const { error } = await rpc.download.downloadRecording({ id: recording.id });
	// Closing the dialog without a path is the user changing their mind, not a failure.
	if (isSaveCancelled(error)) return;
	if (error === null) {
		void rpc.notify.success({ title: 'Recording downloaded!', description: 'Your recording has been downloaded.' });
		return;
	}
	void rpc.notify.error(
		isCorvaneError(error)
			? error
			: {
					title: 'Failed to download recording!',
					description: 'Your recording could not be downloaded.',
					action: { type: 'more-details', error }
				}
	);
}

/** Removes the recordings with their markdown and audio files, and the playback URLs made for them. */
export async function deleteRecordings(ids: string[]): Promise<void> {
	const files = await removeRecordings(ids);
	if (files.error !== null) {
		void rpc.notify.warning({
			title: '⚠️ Audio not deleted',
			description: files.error.message,
			action: { type: 'more-details', error: files.error }
		});
	}
	const many = ids.length !== 1;
	void rpc.notify.success({
		title: many ? 'Deleted recordings!' : 'Deleted recording!',
		description: many ? 'Your recordings have been deleted.' : 'Your recording has been deleted.'
	});
}

export function confirmDeleteRecordings(ids: string[], afterDelete?: () => void): void {
	const many = ids.length !== 1;
	confirmationDialog.open({
		title: many ? 'Delete recordings' : 'Delete recording',
		description: `Are you sure you want to delete ${many ? 'these recordings' : 'this recording'}?`,
		confirm: { text: 'Delete', variant: 'destructive' },
		onConfirm: async () => {
			await deleteRecordings(ids);
			afterDelete?.();
		}
	});
}

/** Re-transcribes the selection together; the rows keep their statuses. */
export async function transcribeSelected(rows: Recording[]): Promise<void> {
	const id = nanoid();
	const n = rows.length;
	void rpc.notify.loading({
		id,
		title: `Transcribing ${n} ${plural(n, 'recording', 'recordings')}...`,
		description: 'This may take a while.'
	});
	const { data, error } = await transcribeRecordings(rows);
	if (error !== null) {
		void rpc.notify.error({
			id,
			...(isCorvaneError(error) ? error : { title: '❌ Failed to transcribe recordings', description: String(error) })
		});
		return;
	}
	const ok = data.oks.length;
	const failed = data.errs.length;
	const details = { type: 'more-details' as const, error: data.errs.map((e) => e.error) };
	if (failed === 0) {
		void rpc.notify.success({
			id,
			title: `Transcribed ${ok} ${plural(ok, 'recording', 'recordings')}!`,
			description:
				ok === 1
					? 'Your recording has been transcribed successfully.'
					: `Your ${ok} recordings have been transcribed successfully.`
		});
	} else if (ok === 0) {
		void rpc.notify.error({
			id,
			title: `Failed to transcribe ${failed} ${plural(failed, 'recording', 'recordings')}`,
			description:
				failed === 1 ? 'Your recording could not be transcribed.' : 'None of your recordings could be transcribed.',
			action: details
		});
	} else {
		void rpc.notify.warning({
			id,
			title: `Transcribed ${ok} of ${ok + failed} recordings`,
			description: `${ok} succeeded, ${failed} failed.`,
			action: details
		});
	}
}

// Through the application's clipboard, as the pipeline's delivery copies: the page's own
// clipboard refuses a page without the focus or a user gesture.
export async function copyText(text: string, what: string): Promise<boolean> {
	const { error } = await TextServiceLive.copyToClipboard(text);
	if (error) {
		void rpc.notify.error({ title: `Error copying ${what} to clipboard`, description: error.message });
		return false;
	}
	void rpc.notify.success({ title: `Copied ${what} to clipboard!`, description: text });
	return true;
}

export async function openRecordingsFolder(): Promise<void> {
	try {
		await bridge().invoke('plugin:opener|open_path', { path: await recordingsDir() });
	} catch (error) {
		void rpc.notify.error({ title: 'Failed to open recordings folder', description: String(error) });
	}
}
