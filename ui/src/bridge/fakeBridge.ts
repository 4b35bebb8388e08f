// A stand-in for the shell's bridge object in tests: it serialises arguments as the shell does (JSON text), keeps
// callbacks by id, and lets a test answer calls and push notices.
import type { NativeBridge } from './ipc';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export class FakeBridge implements NativeBridge {
  calls: Call[] = [];
  callbacks = new Map<number, (payload: unknown) => void>();
  unregistered: number[] = [];
  answer: (call: Call) => void = () => {};
  private nextId = 100;

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call = { cmd, args: JSON.parse(JSON.stringify(args)), resolve, reject };
      this.calls.push(call);
      this.answer(call);
    });
  }
  registerCallback(callback: (payload: unknown) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, callback);
    return id;
  }
  unregisterCallback(id: number): void {
    this.unregistered.push(id);
    this.callbacks.delete(id);
  }
  // Runs callback `id` as the shell's delivery does; notices for an unknown id go nowhere.
  push(id: number, payload: unknown): void {
    this.callbacks.get(id)?.(payload);
  }
  install(): this {
    window.__QM_IPC__ = this;
    return this;
  }
}
