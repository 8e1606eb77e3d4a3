import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useNow } from "./useNow";

const start = Date.UTC(2026, 11, 17, 13, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ now: start });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function advance(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

describe("useNow", () => {
  it.each<[string, number | undefined, number]>([
    ["recording screens", 250, 250],
    ["by default", undefined, 1000],
    ["the Meetings page", 30_000, 30_000],
  ])("%s: the time when first shown, refreshed every period", (_, period, every) => {
    const { result } = renderHook(() => (period === undefined ? useNow() : useNow(period)));
    expect(result.current).toBe(start);
    advance(every - 1);
    expect(result.current).toBe(start);
    advance(1);
    expect(result.current).toBe(start + every);
    advance(every);
    expect(result.current).toBe(start + 2 * every);
  });

  it("restarts its timer when the period changes", () => {
    const { result, rerender } = renderHook(({ period }) => useNow(period), { initialProps: { period: 1000 } });
    advance(700);
    rerender({ period: 500 });
    expect(vi.getTimerCount()).toBe(1);
    advance(300);
    expect(result.current).toBe(start);
    advance(200);
    expect(result.current).toBe(start + 1200);
  });

  it("stops its timer when the component goes away", () => {
    const { unmount } = renderHook(() => useNow(250));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
