// A ResizeObserver for tests, which jsdom lacks: a test says when an observed element takes a new width.
import { vi } from 'vitest';

const observers = new Set<FakeResizeObserver>();

class FakeResizeObserver {
  private readonly targets = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element) {
    this.targets.add(target);
    observers.add(this);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
    observers.delete(this);
  }
  resize(target: Element, width: number) {
    if (!this.targets.has(target)) return;
    const entry = { target, contentRect: { width } } as unknown as ResizeObserverEntry;
    this.callback([entry], this as unknown as ResizeObserver);
  }
}

export function installFakeResizeObserver(): void {
  observers.clear();
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
}

// Tells every observer of `target` that its content is now `width` px wide.
export function resizeTo(target: Element, width: number): void {
  for (const observer of [...observers]) observer.resize(target, width);
}

export const observerCount = () => observers.size;
