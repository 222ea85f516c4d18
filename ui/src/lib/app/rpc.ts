import { actions, delivery, text } from './actions';
import { analytics, sound } from './feedback';
import { notify } from './notify';
import { recorder } from './recorder';
import { audio, download } from './recordings';
import { localShortcuts } from './shortcuts';
import { transcription, transformer } from './transcription';

/** The query-layer groups that pages and actions call. */
export const rpc = {
	analytics,
	text,
	actions,
	audio,
	download,
	recorder,
	localShortcuts,
	sound,
	transcription,
	transformer,
	notify,
	delivery
};
