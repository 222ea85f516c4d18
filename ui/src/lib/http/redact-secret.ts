/**
 * The value with every occurrence of `secret` blanked, for errors that a provider may have built
 * from the request (some quote the API key back). Plain data only; anything that cannot be written
 * as JSON is returned unchanged.
 */
export function redactSecret<T>(value: T, secret: string): T {
	if (!secret || secret.length < 4) return value;
	let text: string | undefined;
	try {
		text = JSON.stringify(value);
	} catch {
		return value;
	}
	if (text === undefined || !text.includes(secret)) return value;
	return JSON.parse(text.split(secret).join('[redacted]')) as T;
}
