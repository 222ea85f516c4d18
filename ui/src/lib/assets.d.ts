declare module '*.mp3' {
	const src: string;
	export default src;
}
