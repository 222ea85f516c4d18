/** What the sound service needs of a player: a position to rewind and a play that settles once playback starts. */
export type Player = { currentTime: number; play(): Promise<void> };
