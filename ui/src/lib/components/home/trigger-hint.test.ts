import { describe, expect, it } from 'vitest';
import { globalShortcutDefaults } from '$lib/settings/device-config-definitions';
import { triggerHint } from './trigger-hint';

describe('the home page names the trigger the platform really has', () => {
	it.each([
		[true, globalShortcutDefaults(true).pushToTalk, 'Hold Fn key to speak', 'Release to transcribe and paste'],
		[false, globalShortcutDefaults(false).pushToTalk, 'Hold Alt+Shift+D to speak', 'Release to transcribe and paste · or hold Fn where it sends Wake Up'],
		[false, 'Control+Space', 'Hold Control+Space to speak', 'Release to transcribe and paste · or hold Fn where it sends Wake Up'],
		[false, null, 'Hold the Wake Up key to speak', 'Release to transcribe and paste · set a push-to-talk shortcut under Settings → Shortcuts']
	])('mac %s, push-to-talk %j', (mac, pushToTalk, hold, release) => {
		expect(triggerHint(mac, pushToTalk)).toEqual({ hold, release });
	});
});
