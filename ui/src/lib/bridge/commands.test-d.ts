import { describe, expectTypeOf, it } from 'vitest';
import { invoke } from './index';
import type { CommandOutput, RecordingResult, WriteTextStatus } from './commands';

// Checked by the compiler, not run: every `@ts-expect-error` line must fail to compile, so a table
// that let a wrong name or argument through would make this file fail.
describe('the command table', () => {
	it('types answers by command', () => {
		expectTypeOf(invoke('write_text', { text: 'x' })).resolves.toEqualTypeOf<WriteTextStatus>();
		expectTypeOf(invoke('stop_recording')).resolves.toEqualTypeOf<RecordingResult>();
		expectTypeOf(invoke('execute_command', { command: 'ffmpeg -version' })).resolves.toEqualTypeOf<CommandOutput>();
		expectTypeOf(invoke('get_current_recording_id')).resolves.toEqualTypeOf<string | null>();
		expectTypeOf(invoke('plugin:secrets|get', { key: 'apiKeys.openai' })).resolves.toEqualTypeOf<string | null>();
	});

	it('accepts the arguments as they travel, optional ones left out', () => {
		void invoke('init_recording_session', { deviceIdentifier: 'd', recordingId: 'r', outputFolder: '/o' });
		void invoke('init_recording_session', {
			deviceIdentifier: 'd',
			recordingId: 'r',
			outputFolder: '/o',
			sampleRate: null
		});
		void invoke('transcribe_audio_whisper', { audioData: new Uint8Array(), modelPath: '/m', language: 'en' });
		void invoke('start_recording', {});
	});

	it('refuses wrong names and arguments', () => {
		// @ts-expect-error an unknown command
		void invoke('start_recordings');
		// @ts-expect-error the name is case-sensitive
		void invoke('Write_text', { text: 'x' });
		// @ts-expect-error a required argument missing
		void invoke('write_text');
		// @ts-expect-error keys travel in camelCase
		void invoke('count_markdown_files', { directory_path: '/d' });
		// @ts-expect-error a wrong argument type
		void invoke('send_sigint', { pid: '42' });
		// @ts-expect-error a command without arguments takes none
		void invoke('get_current_recording_id', { a: 1 });
		// @ts-expect-error an unknown plugin operation
		void invoke('plugin:secrets|list');
		// @ts-expect-error the answer is a status text, not a boolean
		expectTypeOf(invoke('write_text', { text: 'x' })).resolves.toEqualTypeOf<boolean>();
	});
});
