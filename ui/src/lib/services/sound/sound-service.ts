import buttonPress from './assets/button-press.wav';
import blip from './assets/blip.wav';
import snoozePress1 from './assets/snooze-press-1.wav';
import snoozePress2 from './assets/snooze-press-2.wav';
import chime from './assets/chime.wav';
import bell from './assets/bell.wav';
import { shortCueDataUrl } from './short-cue';
import { cueOutput, type CueOutput } from './cue-output';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { WorkspaceSettingKey } from '$lib/settings/workspace-settings';

export type SoundEvent =
	| 'manual-start'
	| 'manual-stop'
	| 'manual-cancel'
	| 'vad-start'
	| 'vad-capture'
	| 'vad-stop'
	| 'transcriptionComplete'
	| 'transformationComplete';

export const soundSettingKeyMap: Record<SoundEvent, WorkspaceSettingKey> = {
	'manual-start': 'sound.manualStart',
	'manual-stop': 'sound.manualStop',
	'manual-cancel': 'sound.manualCancel',
	'vad-start': 'sound.vadStart',
	'vad-capture': 'sound.vadCapture',
	'vad-stop': 'sound.vadStop',
	transcriptionComplete: 'sound.transcriptionComplete',
	transformationComplete: 'sound.transformationComplete'
};

export const clips = { buttonPress, blip, snoozePress1, snoozePress2, shortCue: shortCueDataUrl, chime, bell };

type Theme = 'classic' | 'modern' | 'scifi';
type Role = 'start' | 'stop' | 'cancel';

export const themeClips: Record<Theme, Record<Role, string>> = {
	classic: { start: clips.buttonPress, stop: clips.blip, cancel: clips.shortCue },
	modern: { start: clips.shortCue, stop: clips.snoozePress1, cancel: clips.snoozePress2 },
	scifi: { start: clips.chime, stop: clips.bell, cancel: clips.shortCue }
};

const roleOf: Partial<Record<SoundEvent, Role>> = {
	'manual-start': 'start',
	'vad-start': 'start',
	'manual-stop': 'stop',
	'vad-stop': 'stop',
	'vad-capture': 'stop',
	'manual-cancel': 'cancel'
};

type Tags = { Play: { cause: unknown } };
export const SoundError = defineErrors<Tags>(['Play']);
export type SoundServiceError = TaggedError<'Play', Tags['Play']>;

export type SoundDeps = {
	theme: () => string;
	enabled: (key: WorkspaceSettingKey) => boolean;
	output?: Pick<CueOutput, 'play' | 'prepare' | 'wake'>;
};

export class SoundService {
	readonly #deps: SoundDeps;
	// Made at the first cue or preparation: it opens the page's audio output, which a window that
	// never plays a cue should not hold.
	#output: Pick<CueOutput, 'play' | 'prepare' | 'wake'> | null = null;

	constructor(deps: SoundDeps) {
		this.#deps = deps;
	}

	get #out() {
		return (this.#output ??= this.#deps.output ?? cueOutput());
	}

	#theme(): Theme {
		const chosen = this.#deps.theme() || 'classic';
		return (chosen in themeClips ? chosen : 'classic') as Theme;
	}

	/**
	 * Decodes the clips a take plays (the theme's three and the bell), so that the first cue of the
	 * first take sounds at once too. Never fails.
	 */
	async prepare(): Promise<void> {
		const theme = themeClips[this.#theme()];
		await this.#out.prepare([theme.start, theme.stop, theme.cancel, clips.bell]).catch(() => {});
	}

	/**
	 * Opens the output when `event`'s cue is on and about to come: resuming it takes some 100 ms the
	 * first time, which the cue would otherwise wait for.
	 */
	wakeFor(event: SoundEvent): void {
		if (this.#deps.enabled(soundSettingKeyMap[event])) this.#out.wake();
	}

	playSound(event: SoundEvent): Promise<Result<void, SoundServiceError>> {
		return this.playThemedSound(event);
	}

	async playThemedSound(event: SoundEvent): Promise<Result<void, SoundServiceError>> {
		try {
			const role = roleOf[event];
			const clip = role
				? themeClips[this.#theme()][role]
				: event === 'transcriptionComplete'
					? clips.bell
					: clips.chime;
			await this.#out.play(clip);
			return Ok(undefined);
		} catch (cause) {
			return SoundError.Play({ message: `Failed to play sound: ${extractErrorMessage(cause)}`, cause });
		}
	}

	async playSoundIfEnabled(event: SoundEvent): Promise<Result<void, SoundServiceError>> {
		if (!this.#deps.enabled(soundSettingKeyMap[event])) return Ok(undefined);
		return this.playThemedSound(event);
	}
}
