/**
 * What the home page tells the user to hold. On macOS that is the Fn key. Elsewhere most keyboards
 * send no key for Fn at all (the program listens for the Wake Up key, which some laptops send for
 * it), so the hint names the push-to-talk shortcut in force, and the Wake Up key beside it.
 */
export function triggerHint(mac: boolean, pushToTalk: string | null): { hold: string; release: string } {
	if (mac) return { hold: 'Hold Fn key to speak', release: 'Release to transcribe and paste' };
	return {
		hold: pushToTalk ? `Hold ${pushToTalk} to speak` : 'Hold the Wake Up key to speak',
		release: pushToTalk
			? 'Release to transcribe and paste · or hold Fn where it sends Wake Up'
			: 'Release to transcribe and paste · set a push-to-talk shortcut under Settings → Shortcuts'
	};
}
