/**
 * What the home page tells the user to hold. On macOS that is the Fn key. Elsewhere most keyboards
 * send no key for Fn at all (the program listens for the Wake Up key, which some laptops send for
 * it), so the hint names the push-to-talk shortcut in force, and the Wake Up key beside it.
 */
export function triggerHint(
	mac: boolean,
	pushToTalk: string | null
): { hold: string; release: string; also: string | null } {
	const release = 'Release to transcribe and paste';
	if (mac) return { hold: 'Hold Fn key to speak', release, also: null };
	if (!pushToTalk) {
		return {
			hold: 'Hold the Wake Up key to speak',
			release,
			also: 'Or set a push-to-talk shortcut under Settings → Shortcuts'
		};
	}
	return { hold: `Hold ${pushToTalk} to speak`, release, also: 'Fn works too where the keyboard sends Wake Up' };
}
