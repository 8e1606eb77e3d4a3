import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The program's page-side functions, answering each `levels` call when the test says so.
function fakeProgram() {
  const calls: Array<[string, unknown]> = [];
  const waiting: Array<{ resolve: (value: unknown) => void; reject: (reason: unknown) => void }> = [];
  return {
    calls,
    ipc: {
      invoke(command: string, args?: unknown) {
        calls.push([command, args]);
        return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
      },
      transformCallback: () => 0,
      unregisterCallback: () => {},
    },
    async answer(value: unknown) {
      await act(async () => waiting.shift()!.resolve(value));
    },
    async fail(text: string) {
      await act(async () => waiting.shift()!.reject(text));
    },
  };
}

type Program = ReturnType<typeof fakeProgram>;
let program: Program;

// The bridge reads the program's marker when it loads, so the marker comes first.
async function renderLevels(enabled: boolean) {
  vi.resetModules();
  window.__PELLIMOOR_IPC__ = program.ipc;
  const { useLevels } = await import("./useLevels");
  return renderHook(({ on }) => useLevels(on), { initialProps: { on: enabled } });
}

async function seconds(count: number) {
  await act(() => vi.advanceTimersByTimeAsync(count * 1000));
}

beforeEach(() => {
  vi.useFakeTimers();
  program = fakeProgram();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__PELLIMOOR_IPC__;
});

describe("useLevels", () => {
  it("starts at 0 and 0, then shows each reading, polled a second apart", async () => {
    const { result } = await renderLevels(true);
    expect(result.current).toStrictEqual({ you: 0, call: 0 });
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(program.calls).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(program.calls).toStrictEqual([["levels", {}]]);
    await program.answer([0.5, 0]);
    expect(result.current).toStrictEqual({ you: 0.5, call: 0 });
    await seconds(1);
    await program.answer([-1, 0]);
    expect(result.current).toStrictEqual({ you: -1, call: 0 });
  });

  it("reads a failed poll as both sides interrupted", async () => {
    const { result } = await renderLevels(true);
    await seconds(1);
    await program.fail("No levels");
    expect(result.current).toStrictEqual({ you: -1, call: -1 });
  });

  it("switched off while a reading was negative keeps it until the first new reading", async () => {
    const { result, rerender } = await renderLevels(true);
    await seconds(1);
    await program.answer([-1, -1]);
    rerender({ on: false });
    await seconds(5);
    expect(program.calls).toHaveLength(1);
    expect(result.current).toStrictEqual({ you: -1, call: -1 });

    rerender({ on: true });
    expect(result.current).toStrictEqual({ you: -1, call: -1 });
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(program.calls).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(program.calls).toHaveLength(2);
    expect(result.current).toStrictEqual({ you: -1, call: -1 });
    await program.answer([0, 0]);
    expect(result.current).toStrictEqual({ you: 0, call: 0 });
  });

  it("ignores the answer of a poll still under way when switched off", async () => {
    const { result, rerender } = await renderLevels(true);
    await seconds(1);
    await program.answer([-1, 0]);
    await seconds(1);
    rerender({ on: false });
    await program.answer([0, 0]);
    expect(result.current).toStrictEqual({ you: -1, call: 0 });
  });

  it("never polls while off", async () => {
    const { result } = await renderLevels(false);
    await seconds(5);
    expect(program.calls).toHaveLength(0);
    expect(result.current).toStrictEqual({ you: 0, call: 0 });
  });

  it("stops polling when the component goes away", async () => {
    const { unmount } = await renderLevels(true);
    await seconds(1);
    await program.answer([0, 0]);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    await seconds(3);
    expect(program.calls).toHaveLength(1);
  });
});
