import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ui } from '../store';
import { resetUiStore } from '../store/testing';
import { ToastList } from './ToastList';

beforeEach(() => resetUiStore());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('ToastList', () => {
  it('shows the toasts oldest first with their kind, and each goes by its own timer', () => {
    vi.useFakeTimers();
    render(<ToastList />);
    act(() => {
      ui().toast('pods "web" not found (NotFound)', 'error');
      ui().toast('Saved web', 'success');
    });
    const shown = () => [...document.querySelectorAll('.toast')].map((t) => [t.className, t.textContent]);
    expect(shown()).toEqual([
      ['toast error', 'pods "web" not found (NotFound)'],
      ['toast success', 'Saved web'],
    ]);
    act(() => void vi.advanceTimersByTime(3_500));
    expect(shown()).toEqual([['toast error', 'pods "web" not found (NotFound)']]);
    act(() => void vi.advanceTimersByTime(4_500));
    expect(document.querySelector('.toasts')).toBeNull();
  });

  it("shows a cluster's text as text, never as markup", () => {
    render(<ToastList />);
    act(() => ui().toast('<img src=x onerror="alert(1)"><b>bold</b>', 'error'));
    const toast = document.querySelector('.toast') as HTMLElement;
    expect(toast.children).toHaveLength(0);
    expect(toast.textContent).toBe('<img src=x onerror="alert(1)"><b>bold</b>');
  });
});
