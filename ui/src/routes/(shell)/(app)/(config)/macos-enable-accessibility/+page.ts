import { desktopServices } from '$lib/app';

// The first answer decides what the page shows; an error counts as not granted.
export const load = async () => {
	const [{ data }, mac] = await Promise.all([
		desktopServices.permissions.accessibility.check(),
		desktopServices.isMac()
	]);
	return { granted: data === true, mac };
};
