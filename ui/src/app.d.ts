// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
	namespace App {}
}

interface ImportMetaEnv {
	/** Analytics key of a browser build; without it the browser form sends nothing. */
	readonly VITE_ANALYTICS_KEY?: string;
	readonly VITE_ANALYTICS_ENDPOINT?: string;
}

export {};
