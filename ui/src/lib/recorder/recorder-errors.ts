import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';

type WithCause = { cause: unknown };

/** The failures of the recorder clients; every "{cause}" is the cause's text. */
export const RecorderErr = defineErrors<{
	EnumerateDevices: WithCause;
	NoDevice: object;
	AlreadyRecording: object;
	NotRecording: object;
	InitFailed: WithCause;
	StartFailed: WithCause;
	StopFailed: WithCause;
	StreamAcquisition: WithCause;
	ReadFileFailed: WithCause;
	NoFilePath: object;
	EmptyRecording: object;
	FileDeleteFailed: WithCause;
	GetStateFailed: WithCause;
	InvokeFailed: WithCause & { command: string };
}>([
	'EnumerateDevices',
	'NoDevice',
	'AlreadyRecording',
	'NotRecording',
	'InitFailed',
	'StartFailed',
	'StopFailed',
	'StreamAcquisition',
	'ReadFileFailed',
	'NoFilePath',
	'EmptyRecording',
	'FileDeleteFailed',
	'GetStateFailed',
	'InvokeFailed'
]);

export type RecorderErrorTag = keyof typeof RecorderErr;
export type RecorderError = Readonly<{ name: RecorderErrorTag; message: string; cause?: unknown; command?: string }>;

const withCause = (prefix: string) => (cause: unknown) => ({
	message: `${prefix}${extractErrorMessage(cause)}`,
	cause
});

/** The tagged failures with the texts users see. */
export const recorderError = {
	enumerateDevices: (cause: unknown) =>
		RecorderErr.EnumerateDevices(withCause('Failed to enumerate recording devices: ')(cause)),
	noDevice: (message: string) => RecorderErr.NoDevice({ message }),
	alreadyRecording: () =>
		RecorderErr.AlreadyRecording({
			message: 'A recording is already in progress. Please stop the current recording before starting a new one.'
		}),
	notRecording: (message: string) => RecorderErr.NotRecording({ message }),
	initFailed: (cause: unknown) => RecorderErr.InitFailed(withCause('Failed to initialize the audio recorder: ')(cause)),
	startFailed: (cause: unknown) => RecorderErr.StartFailed(withCause('Unable to start recording: ')(cause)),
	stopFailed: (cause: unknown) => RecorderErr.StopFailed(withCause('Failed to stop recording: ')(cause)),
	streamAcquisition: (cause: unknown) =>
		RecorderErr.StreamAcquisition(withCause('Failed to acquire recording stream: ')(cause)),
	readFileFailed: (cause: unknown) => RecorderErr.ReadFileFailed(withCause('Unable to read recording file: ')(cause)),
	noFilePath: () => RecorderErr.NoFilePath({ message: 'Recording file path not provided by method.' }),
	emptyRecording: () => RecorderErr.EmptyRecording({ message: 'Recording file is empty.' }),
	fileDeleteFailed: (cause: unknown) =>
		RecorderErr.FileDeleteFailed(withCause('Failed to delete recording file: ')(cause)),
	getStateFailed: (cause: unknown) => RecorderErr.GetStateFailed(withCause('Failed to get recorder state: ')(cause)),
	invokeFailed: (command: string, cause: unknown) =>
		RecorderErr.InvokeFailed({
			message: `VoxQuill invoke '${command}' failed: ${extractErrorMessage(cause)}`,
			command,
			cause
		})
};

/** The failures of the web view's microphone functions. */
export const DeviceStreamErr = defineErrors<{
	PermissionDenied: WithCause;
	DeviceConnectionFailed: WithCause & { deviceId: string };
	EnumerationFailed: object;
	NoDevicesFound: object;
	PreferredDeviceUnavailable: object;
}>(['PermissionDenied', 'DeviceConnectionFailed', 'EnumerationFailed', 'NoDevicesFound', 'PreferredDeviceUnavailable']);

export type DeviceStreamError =
	| TaggedError<'PermissionDenied', WithCause>
	| TaggedError<'DeviceConnectionFailed', WithCause & { deviceId: string }>
	| TaggedError<'EnumerationFailed'>
	| TaggedError<'NoDevicesFound'>
	| TaggedError<'PreferredDeviceUnavailable'>;

export const deviceStreamError = {
	permissionDenied: (cause: unknown) =>
		DeviceStreamErr.PermissionDenied({
			message: `We need permission to see your microphones. Check your browser settings and try again. ${extractErrorMessage(cause)}`,
			cause
		}),
	deviceConnectionFailed: (deviceId: string, cause: unknown) =>
		DeviceStreamErr.DeviceConnectionFailed({
			message: `Unable to connect to the selected microphone. This could be because the device is already in use by another application, has been disconnected, or lacks proper permissions. ${extractErrorMessage(cause)}`,
			deviceId,
			cause
		}),
	noDevicesFound: () =>
		DeviceStreamErr.NoDevicesFound({
			message: "Hmm... We couldn't find any microphones to use. Check your connections and try again!"
		}),
	preferredDeviceUnavailable: () =>
		DeviceStreamErr.PreferredDeviceUnavailable({
			message: "We couldn't connect to any microphones. Make sure they're plugged in and try again!"
		})
};
