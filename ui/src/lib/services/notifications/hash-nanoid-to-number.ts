/**
 * The numeric id of the system notification that mirrors a toast: a 31-based hash over the
 * UTF-16 code units, kept in a signed 32-bit integer, made positive. The same toast id always
 * gives the same number, so a replaced toast also replaces its system notification.
 */
export function hashNanoidToNumber(id: string): number {
	let h = 0;
	for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
	return Math.abs(h);
}
