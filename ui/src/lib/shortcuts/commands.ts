/** The ten commands a shortcut can trigger, and what each one calls. */
import type { TriggerCommand } from '$lib/settings/workspace-settings';
import type { RecordingCommands } from '$lib/startup/recording-commands';

export type KeyState = 'Pressed' | 'Released';
export type ShortcutCallback = (state: KeyState) => void;

export type Command = {
	id: TriggerCommand;
	title: string;
	/** The key states that reach the callback. */
	on: readonly KeyState[];
};

const pressed = ['Pressed'] as const;

export const commands: readonly Command[] = [
	{ id: 'pushToTalk', title: 'Push to talk', on: ['Pressed', 'Released'] },
	{ id: 'toggleManualRecording', title: 'Toggle recording', on: pressed },
	{ id: 'startManualRecording', title: 'Start recording', on: pressed },
	{ id: 'stopManualRecording', title: 'Stop recording', on: pressed },
	{ id: 'cancelManualRecording', title: 'Cancel recording', on: pressed },
	{ id: 'startVadRecording', title: 'Start voice activated recording', on: pressed },
	{ id: 'stopVadRecording', title: 'Stop voice activated recording', on: pressed },
	{ id: 'toggleVadRecording', title: 'Toggle voice activated recording', on: pressed },
	{ id: 'openTransformationPicker', title: 'Open transformation picker', on: pressed },
	{ id: 'runTransformationOnClipboard', title: 'Run transformation on clipboard', on: pressed }
];

/** The recording and transformation actions the commands call; they report their own failures. */
export type TriggerActions = Omit<RecordingCommands, 'uploadRecordings'>;

/** Each command's callback over the given actions. */
export function commandCallbacks(actions: TriggerActions): Record<TriggerCommand, ShortcutCallback> {
	const call = (action: () => Promise<void>) => () => void action();
	return {
		pushToTalk: (state) => void actions.pushToTalk(state),
		toggleManualRecording: call(() => actions.toggleManualRecording()),
		startManualRecording: call(() => actions.startManualRecording()),
		stopManualRecording: call(() => actions.stopManualRecording()),
		cancelManualRecording: call(() => actions.cancelManualRecording()),
		startVadRecording: call(() => actions.startVadRecording()),
		stopVadRecording: call(() => actions.stopVadRecording()),
		toggleVadRecording: call(() => actions.toggleVadRecording()),
		openTransformationPicker: call(() => actions.openTransformationPicker()),
		runTransformationOnClipboard: call(() => actions.runTransformationOnClipboard())
	};
}

export const commandById = (id: TriggerCommand): Command => commands.find((c) => c.id === id)!;
