import { isMac } from '$lib/settings/device-config-definitions';

/**
 * The texts that name the system the program runs on. They follow the platform as the shortcut
 * modifiers do (Command on macOS, Control elsewhere): as written on macOS, and what is true here
 * on Linux.
 */
export function platformTexts(mac = isMac()) {
	return mac
		? { tagline: 'Local voice typing for Mac.', about: 'Local Voice Typing utility for macOS', badge: 'Mac Only' }
		: { tagline: 'Local voice typing for Linux.', about: 'Local Voice Typing utility for Linux', badge: 'Linux (X11)' };
}
