import type { NativeBridge } from '$lib/bridge';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';

export type AnalyticsEvent =
	| { type: 'app_started' }
	| { type: 'manual_recording_completed'; blob_size: number; duration?: number }
	| { type: 'vad_recording_completed'; blob_size: number }
	| { type: 'file_uploaded'; blob_size: number }
	| { type: 'transcription_requested'; provider: string }
	| {
			type: 'compression_completed';
			provider: string;
			original_size: number;
			compressed_size: number;
			compression_ratio: number;
	  }
	| { type: 'compression_failed'; provider: string; error_message: string }
	| { type: 'transcription_completed'; provider: string; duration: number }
	| { type: 'transcription_failed'; provider: string; error_title: string; error_description: string }
	| { type: 'settings_changed'; section: 'analytics' };

type Tags = { LogEventFailed: { cause: unknown } };
export const AnalyticsError = defineErrors<Tags>(['LogEventFailed']);
export type AnalyticsServiceError = TaggedError<'LogEventFailed', Tags['LogEventFailed']>;

export interface AnalyticsService {
	logEvent(event: AnalyticsEvent): Promise<Result<void, AnalyticsServiceError>>;
}

const split = ({ type, ...props }: AnalyticsEvent) => ({ name: type, props });
const failed = (cause: unknown) =>
	AnalyticsError.LogEventFailed({ message: `Failed to log analytics event: ${extractErrorMessage(cause)}`, cause });

/** The desktop's analytics plugin; it exists only in a build made with an analytics key. */
export class DesktopAnalyticsService implements AnalyticsService {
	readonly #bridge: NativeBridge;

	constructor(bridge: NativeBridge) {
		this.#bridge = bridge;
	}

	async logEvent(event: AnalyticsEvent): Promise<Result<void, AnalyticsServiceError>> {
		try {
			await this.#bridge.invoke('plugin:aptabase|track_event', split(event));
			return Ok(undefined);
		} catch (cause) {
			return failed(cause);
		}
	}
}

/**
 * In a plain browser events go straight to the analytics service, but only when the build was
 * given a key and an endpoint (VITE_ANALYTICS_KEY, VITE_ANALYTICS_ENDPOINT); without them
 * nothing is sent at all.
 */
export class BrowserAnalyticsService implements AnalyticsService {
	readonly #sessionId = crypto.randomUUID();
	readonly #config: { key?: string; endpoint?: string };
	readonly #fetch: typeof fetch;

	constructor(config: { key?: string; endpoint?: string }, fetchImpl: typeof fetch = (...a) => fetch(...a)) {
		this.#config = config;
		this.#fetch = fetchImpl;
	}

	async logEvent(event: AnalyticsEvent): Promise<Result<void, AnalyticsServiceError>> {
		const { key, endpoint } = this.#config;
		if (!key || !endpoint) return Ok(undefined);
		try {
			const { name, props } = split(event);
			const response = await this.#fetch(endpoint, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json', 'App-Key': key },
				body: JSON.stringify([
					{ timestamp: new Date().toISOString(), sessionId: this.#sessionId, eventName: name, props }
				])
			});
			if (!response.ok) return failed(`HTTP ${response.status}`);
			return Ok(undefined);
		} catch (cause) {
			return failed(cause);
		}
	}
}

/**
 * `rpc.analytics.logEvent`: nothing leaves the interface unless the user turned analytics on;
 * failures are only logged and the caller always sees success.
 */
export function createLogEvent(deps: {
	enabled: () => boolean;
	service: AnalyticsService;
	log?: (message: string, error: unknown) => void;
}) {
	return async (event: AnalyticsEvent): Promise<Result<void, never>> => {
		if (!deps.enabled()) return Ok(undefined);
		const r = await deps.service.logEvent(event);
		if (r.error !== null) deps.log?.('[Analytics]', r.error.message);
		return Ok(undefined);
	};
}
