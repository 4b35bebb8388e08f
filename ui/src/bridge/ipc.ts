// The page's side of the shell's bridge: invoke commands, ordered channels, application events and the display
// text of any failure. The shell injects `window.__QM_IPC__` before any page code runs.

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  registerCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QM_IPC__?: NativeBridge;
  }
}

function bridge(): NativeBridge {
  const native = window.__QM_IPC__;
  if (!native) throw new Error('the native bridge is not available');
  return native;
}

// Undefined members are left out of the arguments entirely (JSON.stringify drops them).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

type Notice = { index: number; message: unknown } | { index: number; end: true };

// The receiving end of a stream. Messages are handed to `onmessage` strictly in index order, whatever order the
// notices arrive in; the callback is unregistered after the last one.
export class IpcChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  private nextIndex = 0;
  private early = new Map<number, T>();
  private endIndex: number | undefined;

  constructor() {
    this.id = bridge().registerCallback((payload) => this.receive(payload as Notice));
  }

  private receive(notice: Notice) {
    if ('end' in notice) {
      // Every message before the end was delivered already: nothing is left to wait for.
      if (notice.index <= this.nextIndex) this.close();
      else this.endIndex = notice.index;
      return;
    }
    // A message already delivered (an index below the next one) is a repeat: holding it would keep it for ever.
    if (notice.index < this.nextIndex) return;
    if (notice.index > this.nextIndex) {
      this.early.set(notice.index, notice.message as T);
      return;
    }
    this.handOver(notice.message as T);
    while (this.early.has(this.nextIndex)) {
      const message = this.early.get(this.nextIndex) as T;
      this.early.delete(this.nextIndex);
      this.handOver(message);
    }
    if (this.nextIndex === this.endIndex) this.close();
  }

  // A failing handler never stops the channel: its failure is raised again on its own.
  private handOver(message: T) {
    this.nextIndex += 1;
    try {
      this.onmessage(message);
    } catch (error) {
      setTimeout(() => {
        throw error;
      });
    }
  }

  private close() {
    bridge().unregisterCallback(this.id);
  }

  // Messages held back until their turn.
  get heldCount(): number {
    return this.early.size;
  }

  toJSON(): string {
    return `qm-channel:${this.id}`;
  }
}

export interface AppEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

export async function listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<Unlisten> {
  const native = bridge();
  const handlerId = native.registerCallback((payload) => handler(payload as AppEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
  } catch (error) {
    // Refused: no unlisten will ever come for this registration, so it goes now.
    native.unregisterCallback(handlerId);
    throw error;
  }
  return async () => {
    native.unregisterCallback(handlerId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url, with: openWith });
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
