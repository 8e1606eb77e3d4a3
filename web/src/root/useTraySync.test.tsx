import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Job, Meeting } from "../bridge/types";
import type { ScreenState } from "../state/screen";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";
import type { TrayInputs } from "./trayState";

afterEach(() => {
  vi.useRealTimers();
});

const start = Date.UTC(2026, 11, 17, 13, 0);
const call = { company: "Acme", title: "Call" };
type Inputs = Omit<TrayInputs, "now">;
const idle: Inputs = { screen: { name: "home" }, transcribing: false, account: null, jobs: [], upcoming: [] };

async function mount(fake: FakeDesktop | null, first: Inputs) {
  await installDesktop(fake);
  const { useTraySync } = await import("./useTraySync");
  const errors: string[] = [];
  function Root(inputs: Inputs) {
    useTraySync(inputs, (text) => errors.push(text));
    return null;
  }
  const view = render(<Root {...first} />);
  await act(async () => {});
  return {
    errors,
    update: (inputs: Inputs) => act(async () => view.rerender(<Root {...inputs} />)),
    unmount: () => view.unmount(),
    titles: () => (fake?.argsOf("set_tray") ?? []).map((args) => (args as { state: { mode: string; title?: string } }).state),
  };
}

const tick = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

describe("the tray feed", () => {
  it("sends the elapsed time every second while capturing, 'Paused' while paused, and stops with the capture", async () => {
    vi.useFakeTimers({ now: start });
    const fake = new FakeDesktop({ set_tray: null });
    const tray = await mount(fake, { ...idle, screen: { name: "signin", status: "idle" } });
    await tray.update(idle);
    const recording: ScreenState = { name: "recording", call, startedAt: start, marks: [] };
    await tray.update({ ...idle, screen: recording });
    await tick(2000);
    await tray.update({ ...idle, screen: { ...recording, pausedAt: start + 2000 } });
    await tick(2000);
    await tray.update({ ...idle, screen: { name: "after", jobId: "j" }, transcribing: true });
    await tick(5000);
    expect(tray.titles()).toStrictEqual([
      { mode: "signedout" },
      { mode: "idle", account: null, recent: [] },
      { mode: "recording", note: false, title: "00:00" },
      { mode: "recording", note: false, title: "00:01" },
      { mode: "recording", note: false, title: "00:02" },
      { mode: "recording", note: false, title: "Paused" },
      { mode: "recording", note: false, title: "Paused" },
      { mode: "recording", note: false, title: "Paused" },
      { mode: "uploading", title: "", status: "Processing on this computer", account: null },
    ]);
  });

  it("restarts the second timer at each change during a voice note and stops when the page goes", async () => {
    vi.useFakeTimers({ now: start });
    const fake = new FakeDesktop({ set_tray: null });
    const note: Inputs = { ...idle, screen: { name: "note", startedAt: start } };
    const tray = await mount(fake, note);
    await tick(700);
    await tray.update({ ...note, jobs: [] });
    await tick(700);
    await tick(300);
    tray.unmount();
    await tick(3000);
    expect(tray.titles().map((state) => state.title)).toStrictEqual(["00:00", "00:00", "00:01"]);
  });

  it.each<[string, Partial<Inputs>]>([
    ["the job list", { jobs: [{ id: "j", label: "A", kind: "call", createdAt: 0, state: "ready", seconds: 1 } as Job] }],
    ["the upcoming meetings", { upcoming: [{ id: "m", at: "", company: "", title: "" } as Meeting] }],
    ["the account", { account: { name: "Ann" } }],
    ["processing", { transcribing: true }],
    ["the screen", { screen: { name: "which" } }],
  ])("sends again when %s changes, and not for a render that changes nothing", async (_, change) => {
    const fake = new FakeDesktop({ set_tray: null });
    const tray = await mount(fake, idle);
    await tray.update({ ...idle });
    expect(tray.titles()).toHaveLength(1);
    await tray.update({ ...idle, ...change });
    expect(tray.titles()).toHaveLength(2);
  });

  it("puts a refused tray state into the error banner, and sends nothing outside the desktop app", async () => {
    const refused = await mount(new FakeDesktop({ set_tray: { fail: "No tray" } }), idle);
    expect(refused.errors).toStrictEqual(["No tray"]);
    refused.unmount();
    const preview = await mount(null, idle);
    expect(preview.errors).toStrictEqual([]);
  });
});
