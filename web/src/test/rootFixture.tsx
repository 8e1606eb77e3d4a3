import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import type { Job, Workspace } from "../bridge/types";
import { FakeDesktop, installDesktop, type Answer } from "./fakeDesktop";

/** A command answer the test gives later: resolve with a value or fail with a text. */
export interface Held {
  args: unknown;
  resolve: (value?: unknown) => void;
  fail: (text: string) => void;
}

/**
 * Answers of commands that the test holds open: each call waits until the
 * test answers it, in call order.
 */
export class HeldAnswers {
  private readonly waiting = new Map<string, Held[]>();

  /** An answer for the fake that holds each call of `command`. */
  hold(command: string): (args: unknown) => Promise<unknown> {
    return (args: unknown) =>
      new Promise((resolve, reject) => {
        const held: Held = { args, resolve: (value = null) => resolve(value), fail: (text) => reject(text) };
        const list = this.waiting.get(command) ?? [];
        list.push(held);
        this.waiting.set(command, list);
      });
  }

  /** How many calls of `command` wait for an answer. */
  count(command: string): number {
    return this.waiting.get(command)?.length ?? 0;
  }

  /** Takes the oldest waiting call of `command`; throws when there is none. */
  next(command: string): Held {
    const held = this.waiting.get(command)?.shift();
    if (!held) throw new Error(`no call of ${command} is waiting`);
    return held;
  }
}

export const NOW = Date.UTC(2026, 11, 17, 9, 0, 0);

export const RECORDING_A = "0b6c5a53-2f6e-4d8e-9a57-3f1d1c2e4a10";
export const RECORDING_B = "7d1f0c2a-9b1e-4c55-8f0e-2a6b3c4d5e6f";
export const RECORDING_C = "c3d4e5f6-0718-4293-a4b5-c6d7e8f90a1b";

export function job(id: string, extra: Partial<Job> = {}): Job {
  return { id, label: `Job ${id.slice(0, 4)}`, kind: "call", createdAt: NOW - 60_000, state: "ready", seconds: 60, ...extra };
}

export function workspace(extra: Partial<Workspace> = {}): Workspace {
  return { userId: "u-1", pending: [], jobs: [], upcoming: [], account: { name: "Ada Lovelace" }, ...extra };
}

/** Lets every answered command's continuation run, without moving the clock. */
export async function settle(): Promise<void> {
  // A real macrotask runs only after every queued microtask (the fake clock leaves it alone).
  await act(async () => {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
  });
}

/** Moves the fake clock by `ms`, running the timers due and the work they start. */
export async function pass(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

/** The fake clock as the tests use it: timers and dates, not the microtask or macrotask queues. */
export function useFakeClock(now = NOW): void {
  vi.useFakeTimers({ now, toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
}

/** The page's modules, loaded once per file with the fake program in place. */
let appRoot: typeof import("../root/AppRoot").AppRoot | undefined;

export async function loadRoot(fake: FakeDesktop | null) {
  await installDesktop(fake);
  appRoot = (await import("../root/AppRoot")).AppRoot;
  return appRoot;
}

/**
 * The set-up of a root test file: the page loaded once up front (the first
 * load transforms the whole page, which on a busy machine alone could take a
 * case's time), then every case on the fake clock with answers of its own to
 * hold. The answers returned always reach the running case's.
 */
export function rootCases(): Pick<HeldAnswers, "hold" | "count" | "next"> {
  let held = new HeldAnswers();
  beforeAll(async () => {
    await loadRoot(null);
  }, 120_000);
  beforeEach(() => {
    useFakeClock();
    held = new HeldAnswers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  return {
    hold: (command) => held.hold(command),
    count: (command) => held.count(command),
    next: (command) => held.next(command),
  };
}

/**
 * The root in a fake program: signed in unless the answers say otherwise,
 * the workspace load answering `load` (a document, a failure, or held).
 */
export async function renderRoot(answers: Record<string, Answer>) {
  const fake = new FakeDesktop({
    signed_in: true,
    web_url: "https://app.example.com",
    input_status: JSON.stringify({ inputs: [], input: "Test Mic", mic: true, system: true, locales: ["en-US"] }),
    levels: [0, 0],
    notify: null,
    show_window: null,
    window_mode: null,
    set_tray: null,
    show_account: null,
    ...answers,
  });
  const AppRoot = await loadRoot(fake);
  const view = render(<AppRoot />);
  await settle();
  return { fake, view };
}
