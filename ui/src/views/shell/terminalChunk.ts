// The terminal chunk: the emulator and the Shell tab built on it, loaded the first time the tab shows.
export { Terminal } from './Terminal';
