import buttonPress from './assets/button-press.mp3';
import blip from './assets/blip.mp3';
import snoozePress1 from './assets/snooze-press-1.mp3';
import snoozePress2 from './assets/snooze-press-2.mp3';
import chime from './assets/chime.mp3';
import bell from './assets/bell.mp3';
import { shortCueDataUrl } from './short-cue';
import { oneShotPlayer } from './one-shot-player';
import { blobPlayers } from './blob-player';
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

export type { Player } from './player';
import type { Player } from './player';

type Tags = { Play: { cause: unknown } };
export const SoundError = defineErrors<Tags>(['Play']);
export type SoundServiceError = TaggedError<'Play', Tags['Play']>;

export type SoundDeps = {
	theme: () => string;
	enabled: (key: WorkspaceSettingKey) => boolean;
	createPlayer?: (src: string) => Player;
};

export class SoundService {
	readonly #deps: SoundDeps;
	readonly #createPlayer: (src: string) => Player;
	readonly #createCuePlayer: (src: string) => Player;
	// A themed cue's player is made at its first play and restarted on each later one; completion
	// cues get a fresh player. None is made before a cue plays: the first media element starts the
	// page's media stack, which an idle window should not hold for a cue it may never play.
	readonly #themed = new Map<string, Player>();

	constructor(deps: SoundDeps) {
		this.#deps = deps;
		// Both kinds play from blob URLs of the clips' bytes; a completion cue's player is released
		// once it has played.
		this.#createPlayer = deps.createPlayer ?? blobPlayers();
		this.#createCuePlayer = deps.createPlayer ?? blobPlayers({ createAudio: (url) => oneShotPlayer(url) });
	}

	#themedPlayer(theme: Theme, role: Role): Player {
		const key = `${theme}:${role}`;
		let player = this.#themed.get(key);
		if (!player) this.#themed.set(key, (player = this.#createPlayer(themeClips[theme][role])));
		return player;
	}

	playSound(event: SoundEvent): Promise<Result<void, SoundServiceError>> {
		return this.playThemedSound(event);
	}

	async playThemedSound(event: SoundEvent): Promise<Result<void, SoundServiceError>> {
		try {
			const chosen = this.#deps.theme() || 'classic';
			const theme = (chosen in themeClips ? chosen : 'classic') as Theme;
			const role = roleOf[event];
			const player = role
				? this.#themedPlayer(theme, role)
				: this.#createCuePlayer(event === 'transcriptionComplete' ? clips.bell : clips.chime);
			player.currentTime = 0;
			await player.play();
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
