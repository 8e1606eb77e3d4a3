import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";
import type { LevelsReading } from "./types";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function poll(levels: FakeDesktop["answers"][string]) {
  const fake = new FakeDesktop({ levels });
  await installDesktop(fake);
  const { workspaceApi } = await import("./workspaceApi");
  const readings: LevelsReading[] = [];
  const stop = workspaceApi.onLevels((r) => readings.push(r));
  return { fake, readings, stop, polls: () => fake.argsOf("levels").length };
}

describe("the levels poll", () => {
  it("polls once a second, starting one second after the start", async () => {
    const { readings, stop, polls } = await poll([0.25, 0]);
    await vi.advanceTimersByTimeAsync(999);
    expect(polls()).toBe(0);
    await vi.advanceTimersByTimeAsync(2001);
    expect(polls()).toBe(3);
    expect(readings).toEqual([{ you: 0.25, call: 0 }, { you: 0.25, call: 0 }, { you: 0.25, call: 0 }]);
    stop();
  });

  it("skips the ticks while a slow answer is outstanding", async () => {
    // The first answer takes 2.5 s: the ticks at 2 s and 3 s are skipped.
    let calls = 0;
    const { polls, readings, stop } = await poll(() =>
      ++calls === 1 ? new Promise((resolve) => setTimeout(() => resolve([0, -1]), 2500)) : [0, 0],
    );
    await vi.advanceTimersByTimeAsync(3999);
    expect(polls()).toBe(1);
    expect(readings).toEqual([{ you: 0, call: -1 }]);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(2);
    stop();
  });

  it.each([
    ["a failure", { fail: "No levels" }],
    ["an answer that is not a list", "0.5"],
    ["a list of texts", ["0", "0"]],
  ])("reads %s as both sides interrupted", async (_name, answer) => {
    const { readings, stop } = await poll(answer);
    await vi.advanceTimersByTimeAsync(1000);
    expect(readings).toEqual([{ you: -1, call: -1 }]);
    stop();
  });

  it("stops polling, but a poll already running still delivers", async () => {
    const { polls, readings, stop } = await poll(() => new Promise((resolve) => setTimeout(() => resolve([1, 0]), 500)));
    await vi.advanceTimersByTimeAsync(1000);
    stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(polls()).toBe(1);
    expect(readings).toEqual([{ you: 1, call: 0 }]);
  });
});
