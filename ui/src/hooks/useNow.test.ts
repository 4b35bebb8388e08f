import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useNow } from './useNow';

afterEach(() => vi.useRealTimers());

describe('useNow', () => {
  it('ticks every interval (5 s unless told) and stops on unmount', () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { result, unmount } = renderHook(() => useNow());
    expect(result.current).toBe(1_000_000);
    act(() => void vi.advanceTimersByTime(4_999));
    expect(result.current).toBe(1_000_000);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe(1_005_000);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('takes another interval', () => {
    vi.useFakeTimers({ now: 0 });
    const { result } = renderHook(() => useNow(1_000));
    act(() => void vi.advanceTimersByTime(3_000));
    expect(result.current).toBe(3_000);
  });
});
