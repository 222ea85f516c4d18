/**
 * Every call the interface makes to the native side, with its arguments (camelCase keys, exactly
 * as they travel) and its answer. `invoke` takes its types from here, so a misspelt command or a
 * wrong argument does not compile.
 */

/** A command that takes no arguments: only an empty object (or nothing) may be passed. */
type NoArgs = Record<string, never>;
type Command<Args, Result> = { args: Args; result: Result };

/** Status answered by `write_text`; the interface only logs it. */
export type WriteTextStatus =
	'pasted_and_restored' | 'pasted_no_original' | 'pasted_clipboard_changed' | 'paste_failed';

/** Answer of `execute_command`: `code` is null when the child was ended by a signal. */
export type CommandOutput = { code: number | null; signal: number | null; stdout: string; stderr: string };

/** Answer of `send_sigint`, also when the signal could not be sent. */
export type SigintResult = { success: boolean; message: string };

export type MarkdownFile = { filename: string; content: string };

/** Answer of `stop_recording`: the audio stays in the file, so `audioData` is always empty. */
export type RecordingResult = {
	audioData: number[];
	sampleRate: number;
	channels: number;
	durationSeconds: number;
	filePath: string | null;
};

/** How the three transcription commands reject; every other command rejects with a message text. */
export type TranscriptionError = {
	name: 'AudioReadError' | 'FfmpegNotFoundError' | 'GpuError' | 'ModelLoadError' | 'TranscriptionError';
	message: string;
};

/** Payload of the progress event named by `download_model_file`'s `eventId`. */
export type DownloadProgress = { progress: number; downloaded_bytes: number; total_bytes: number };

/** Bytes travel as bytes: a typed array or buffer (a plain array of byte values is still accepted). */
export type AudioBytes = Uint8Array | ArrayBuffer | number[];

export type ActiveNotification = { id: number; title?: string; body?: string };

/** A request as the http plugin takes it: headers as pairs, the body as bytes (or text). */
export type HttpClientConfig = {
	method: string;
	url: string;
	headers: [string, string][];
	data: Uint8Array | string | null;
	maxRedirections?: number;
	connectTimeout?: number;
};

/** The response head of `plugin:http|fetch_send`, after redirects. */
export type HttpResponseHead = {
	status: number;
	statusText: string;
	url: string;
	headers: [string, string][];
	rid: number;
};

export type NotificationOptions = {
	id: number;
	title: string;
	body?: string;
	icon?: string;
	silent?: boolean;
	autoCancel?: boolean;
};

// --- Files, folders and dialogs (the fs, path and dialog plugins) and the child kill -----------

/** Where a relative path is taken from: a folder number of the path plugin (14 = AppData, ...). */
export type BaseDirOption = { baseDir?: number };

/**
 * One entry of `plugin:fs|read_dir`; isFile/isDirectory, size and mtime (ms since 1970) describe
 * what a link points at (null for a dangling one). Readers other than the native one may omit
 * size and mtime.
 */
export type DirEntry = {
	name: string;
	isDirectory: boolean;
	isFile: boolean;
	isSymlink: boolean;
	size?: number | null;
	mtime?: number | null;
};

/** Answer of `plugin:fs|stat` (links followed); times in ms since 1970, birthtime null when unknown. */
export type FileInfo = {
	isFile: boolean;
	isDirectory: boolean;
	isSymlink: boolean;
	size: number;
	mtime: number;
	atime: number;
	birthtime: number | null;
	readonly: boolean;
	fileAttributes: null;
	dev: number;
	ino: number;
	mode: number;
	nlink: number;
	uid: number;
	gid: number;
	rdev: number;
	blksize: number;
	blocks: number;
};

/** A new window of the application's own pages (sizes in logical pixels). */
export type WebviewWindowOptions = {
	label: string;
	url?: string;
	title?: string;
	width?: number;
	height?: number;
	resizable?: boolean;
	decorations?: boolean;
	alwaysOnTop?: boolean;
	focus?: boolean;
	visible?: boolean;
	center?: boolean;
};

export type DialogFilter = { name: string; extensions: string[] };

/** An update offered by `plugin:updater|check`; `rid` names its handle on the native side. */
export type UpdateInfo = {
	rid: number;
	currentVersion: string;
	version: string;
	date: string | null;
	body: string | null;
	rawJson: unknown;
};

export type MenuItemOptions = { id: string; text: string; enabled: boolean };

export type TrayOptions = {
	id: string;
	icon: string;
	menu: [number, string];
	tooltip: string;
	showMenuOnLeftClick: boolean;
};

type Transcribe<Extra = unknown> = Command<{ audioData: AudioBytes; modelPath: string } & Extra, string>;

export interface Commands {
	// Paste and keys
	write_text: Command<{ text: string }, WriteTextStatus>;
	simulate_enter_keystroke: Command<NoArgs, null>;
	initialize_fn_key_listener: Command<NoArgs, true>;
	// Outside programs
	spawn_command: Command<{ command: string }, number>;
	execute_command: Command<{ command: string }, CommandOutput>;
	send_sigint: Command<{ pid: number }, SigintResult>;
	// Notes files
	count_markdown_files: Command<{ directoryPath: string }, number>;
	read_markdown_files: Command<{ directoryPath: string }, string[]>;
	write_markdown_files: Command<{ directory: string; files: MarkdownFile[] }, null>;
	delete_files_in_directory: Command<{ directory: string; filenames: string[] }, number>;
	// Recorder
	enumerate_recording_devices: Command<NoArgs, string[]>;
	init_recording_session: Command<
		{ deviceIdentifier: string; recordingId: string; outputFolder: string; sampleRate?: number | null },
		null
	>;
	start_recording: Command<NoArgs, null>;
	stop_recording: Command<NoArgs, RecordingResult>;
	cancel_recording: Command<NoArgs, null>;
	close_recording_session: Command<NoArgs, null>;
	get_current_recording_id: Command<NoArgs, string | null>;
	recover_interrupted_recordings: Command<
		{ folder: string },
		{ recordingId: string; filePath: string; recordedAt: string; durationSeconds: number }[]
	>;
	// Transcription and models
	transcribe_audio_whisper: Transcribe<{ language?: string | null; initialPrompt?: string | null }>;
	transcribe_audio_parakeet: Transcribe;
	transcribe_audio_moonshine: Transcribe;
	download_model_file: Command<{ url: string; filePath: string; eventId: string }, null>;

	// Plugin operations
	'plugin:event|listen': Command<{ event: string }, number>;
	'plugin:event|unlisten': Command<{ event: string; eventId: number }, null>;
	'plugin:event|emit': Command<{ event: string; payload: unknown }, null>;
	'plugin:event|emit_to': Command<{ target: string; event: string; payload: unknown }, null>;
	'plugin:secrets|get': Command<{ key: string }, string | null>;
	'plugin:secrets|set': Command<{ key: string; value: string }, null>;
	'plugin:secrets|delete': Command<{ key: string }, null>;
	'plugin:notification|is_permission_granted': Command<NoArgs, boolean>;
	'plugin:notification|request_permission': Command<NoArgs, string>;
	'plugin:notification|get_active': Command<NoArgs, ActiveNotification[]>;
	'plugin:notification|remove_active': Command<{ notifications: { id: number }[] }, null>;
	'plugin:notification|notify': Command<{ options: NotificationOptions }, null>;
	/** Rejects with "The clipboard contains no text" when it holds nothing that is text. */
	'plugin:clipboard-manager|read_text': Command<NoArgs, string>;
	'plugin:clipboard-manager|write_text': Command<{ text: string }, null>;
	// Windows by label (absent: the calling window)
	'plugin:window|get_all_windows': Command<NoArgs, string[]>;
	'plugin:window|is_visible': Command<{ label?: string }, boolean>;
	/** `focus: false` shows the window and leaves the keyboard focus where it is. */
	'plugin:window|show': Command<{ label?: string; focus?: boolean }, null>;
	'plugin:window|hide': Command<{ label?: string }, null>;
	'plugin:webview|create_webview_window': Command<{ options: WebviewWindowOptions }, null>;
	// The page's fetch over the native HTTP client (main window only). `fetch_read_body` answers the
	// next piece of the body followed by a 0 byte, or the single byte 1 once the body is complete.
	'plugin:http|fetch': Command<{ clientConfig: HttpClientConfig }, number>;
	'plugin:http|fetch_send': Command<{ rid: number }, HttpResponseHead>;
	'plugin:http|fetch_read_body': Command<{ rid: number }, Uint8Array | ArrayBuffer | number[]>;
	'plugin:http|fetch_cancel': Command<{ rid: number }, null>;

	// Files, folders and dialogs; ending a child this program spawned
	'plugin:fs|read_dir': Command<{ path: string; options?: BaseDirOption }, DirEntry[]>;
	'plugin:fs|read_text_file': Command<{ path: string; options?: BaseDirOption }, string>;
	'plugin:fs|write_file': Command<
		{
			path: string;
			data: AudioBytes;
			options?: BaseDirOption & { append?: boolean; create?: boolean; createNew?: boolean; mode?: number };
		},
		null
	>;
	'plugin:fs|mkdir': Command<{ path: string; options?: BaseDirOption & { recursive?: boolean; mode?: number } }, null>;
	'plugin:fs|exists': Command<{ path: string; options?: BaseDirOption }, boolean>;
	'plugin:fs|stat': Command<{ path: string; options?: BaseDirOption }, FileInfo>;
	'plugin:fs|remove': Command<{ path: string; options?: BaseDirOption & { recursive?: boolean } }, null>;
	/** The one folder outside the data folder that the file scheme may serve (null: none). */
	'plugin:asset-scope|declare_folder': Command<{ path: string | null }, null>;
	'plugin:path|resolve_directory': Command<{ directory: number; path?: string }, string>;
	/** Opens a file or folder with the system's default program (a folder: the file manager). */
	'plugin:opener|open_path': Command<{ path: string; with?: string }, null>;
	/** A file or, with `directory`, a folder; a list with `multiple`; null when the user cancels. */
	'plugin:dialog|open': Command<
		{
			options?: {
				title?: string;
				filters?: DialogFilter[];
				multiple?: boolean;
				directory?: boolean;
				defaultPath?: string;
			};
		},
		string | string[] | null
	>;
	/** Null when the user cancels. */
	'plugin:dialog|save': Command<
		{ options?: { title?: string; filters?: DialogFilter[]; defaultPath?: string } },
		string | null
	>;
	/** Opens an http, https or mailto address in the system's browser or mail program. */
	'plugin:opener|open_url': Command<{ url: string }, null>;
	/**
	 * SIGKILL for a child that spawn_command started and that still runs; with `outputPath` also for
	 * the ffmpeg recorder an earlier run left writing that file in the recordings folder. Anything
	 * else is refused.
	 */
	kill_child_process: Command<{ pid: number; outputPath?: string }, null>;
	'plugin:macos-permissions|check_accessibility_permission': Command<NoArgs, boolean>;
	'plugin:macos-permissions|request_accessibility_permission': Command<NoArgs, boolean>;
	'plugin:macos-permissions|check_microphone_permission': Command<NoArgs, boolean>;
	'plugin:macos-permissions|request_microphone_permission': Command<NoArgs, boolean>;
	'plugin:autostart|is_enabled': Command<NoArgs, boolean>;
	'plugin:autostart|enable': Command<NoArgs, null>;
	'plugin:autostart|disable': Command<NoArgs, null>;
	/** Null when no update is offered; never downloads or installs. */
	'plugin:updater|check': Command<{ headers?: [string, string][]; timeout?: number }, UpdateInfo | null>;
	'plugin:os|platform': Command<NoArgs, string>;
	// System-wide shortcuts: each press and release arrives on the event named by `handler`.
	'plugin:global-shortcut|register': Command<{ shortcuts: string[]; handler: string }, null>;
	'plugin:global-shortcut|unregister': Command<{ shortcuts: string[] }, null>;
	'plugin:global-shortcut|unregister_all': Command<NoArgs, null>;
	'plugin:global-shortcut|is_registered': Command<{ shortcut: string }, boolean>;
	// More window operations: focus, always on top, size
	'plugin:window|set_focus': Command<{ label?: string }, null>;
	'plugin:window|set_always_on_top': Command<{ label?: string; value: boolean }, null>;
	'plugin:window|set_size': Command<{ label?: string; value: { width: number; height: number } }, null>;
	// The tray icon and its menu; [rid, id] names a native object this window holds.
	'plugin:tray|get_by_id': Command<{ id: string }, [number, string] | null>;
	'plugin:tray|new': Command<{ options: TrayOptions; handler?: string }, [number, string]>;
	'plugin:tray|set_icon': Command<{ rid: number; icon: string | null }, null>;
	'plugin:tray|set_tooltip': Command<{ rid: number; tooltip: string }, null>;
	'plugin:tray|set_menu': Command<{ rid: number; menu: [number, string] | null }, null>;
	'plugin:menu|new': Command<
		| { kind: 'Menu'; options: { items: (MenuItemOptions | [number, string])[] }; handler?: string }
		| { kind: 'MenuItem'; options: MenuItemOptions; handler?: string },
		[number, string]
	>;
	'plugin:menu|set_text': Command<{ rid: number; text: string }, null>;
	'plugin:resources|close': Command<{ rid: number }, null>;
	'plugin:process|exit': Command<{ code?: number }, null>;
	// Present only in a build made with an analytics key.
	'plugin:aptabase|track_event': Command<{ name: string; props: Record<string, unknown> }, null>;
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandResult<K extends CommandName> = Commands[K]['result'];

/** The argument list after the command's name: optional when nothing is required. */
export type InvokeArgs<K extends CommandName> =
	NoArgs extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];
