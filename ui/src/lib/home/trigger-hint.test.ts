import { describe, expect, it } from 'vitest';
import { globalShortcutDefaults } from '$lib/settings/device-config-definitions';
import { triggerHint } from './trigger-hint';

describe('the home page names the trigger the platform really has', () => {
	const release = 'Release to transcribe and paste';
	it.each([
		[true, globalShortcutDefaults(true).pushToTalk, 'Hold Fn key to speak', null],
		[
			false,
			globalShortcutDefaults(false).pushToTalk,
			'Hold Alt+Shift+D to speak',
			'Fn works too where the keyboard sends Wake Up'
		],
		[false, 'Control+Space', 'Hold Control+Space to speak', 'Fn works too where the keyboard sends Wake Up'],
		[false, null, 'Hold the Wake Up key to speak', 'Or set a push-to-talk shortcut under Settings → Shortcuts']
	])('mac %s, push-to-talk %j', (mac, pushToTalk, hold, also) => {
		expect(triggerHint(mac, pushToTalk)).toEqual({ hold, release, also });
	});
});
