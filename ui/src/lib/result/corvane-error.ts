import { Err } from './result';
import { extractErrorMessage } from './errors';

export type NotificationAction =
	| { type: 'link'; label: string; href: string }
	| { type: 'button'; label: string; onClick: () => void | Promise<void> }
	| { type: 'more-details'; error: unknown };

/** The error a user sees: what notifications show. */
export type CorvaneError = {
	name: 'CorvaneError';
	severity: 'error';
	title: string;
	description: string;
	action?: NotificationAction;
};

export function CorvaneError({
	title,
	description,
	action,
	serviceError
}: {
	title: string;
	description?: string;
	action?: NotificationAction;
	serviceError?: unknown;
}): CorvaneError {
	const hasServiceError = serviceError !== undefined;
	return {
		name: 'CorvaneError',
		severity: 'error',
		title,
		description: description ?? (hasServiceError ? extractErrorMessage(serviceError) : ''),
		action: action ?? (hasServiceError ? { type: 'more-details', error: serviceError } : undefined)
	};
}

export const CorvaneErr = (args: Parameters<typeof CorvaneError>[0]): Err<CorvaneError> => Err(CorvaneError(args));
