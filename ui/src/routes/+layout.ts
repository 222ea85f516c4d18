// The interface is a single page served from the program's embedded assets: nothing renders on a
// server and nothing is prerendered beyond the fallback page.
export const ssr = false;
export const prerender = false;
