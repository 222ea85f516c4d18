export type RecordingMethod = 'native' | 'navigator' | 'ffmpeg';
export type RecorderState = 'IDLE' | 'RECORDING';

export type Device = { id: string; label: string };

/** Which microphone a start really used. */
export type DeviceOutcome =
	| { outcome: 'success'; deviceId: string }
	| { outcome: 'fallback'; reason: 'no-device-selected' | 'preferred-device-unavailable'; deviceId: string };

export type StatusMessage = { title: string; description: string };
export type SendStatus = (status: StatusMessage) => void;

export type CancelStatus = { status: 'no-recording' | 'cancelled' };

export type NativeStartParams = {
	recordingId: string;
	selectedDeviceId: string | null;
	outputFolder: string;
	sampleRate: string;
};
export type FfmpegStartParams = {
	recordingId: string;
	selectedDeviceId: string | null;
	globalOptions: string;
	inputOptions: string;
	outputOptions: string;
	outputFolder: string;
};
export type NavigatorStartParams = { recordingId: string; selectedDeviceId: string | null; bitrateKbps: string };
