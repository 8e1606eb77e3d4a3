import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useReducer, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { CallTarget } from "../bridge/types";
import type { RecordingState, ScreenAction, ScreenState } from "../state/screen";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";

const start = Date.UTC(2026, 11, 17, 13, 0, 0);
const meetingCall: CallTarget = { interviewId: "m-1", company: "Acme", title: "Screening", at: "2026-12-17T13:00:00.000Z" };

/** One fake program for the file; each test gives it fresh answers and an empty record. */
const fake = new FakeDesktop();
/** What the next `levels` polls answer: a pair, or a failure. */
let levels: [number, number] | "fail";
/** Holds `pause_capture` unanswered while set. */
let pauseGate: Promise<null> | undefined;

// The page's modules, loaded once with the fake program in place.
let modules: {
  RecordingScreen: typeof import("./RecordingScreen").RecordingScreen;
  screenReducer: typeof import("../state/screen").screenReducer;
  workspaceApi: typeof import("../bridge/workspaceApi").workspaceApi;
};

beforeAll(async () => {
  await installDesktop(fake);
  modules = {
    RecordingScreen: (await import("./RecordingScreen")).RecordingScreen,
    screenReducer: (await import("../state/screen")).screenReducer,
    workspaceApi: (await import("../bridge/workspaceApi")).workspaceApi,
  };
});

/**
 * The recording screen as the root shows it: the screen state under the page's
 * reducer, and pause, mark and stop as the root's busy actions.
 */
function showRecording(call: CallTarget = meetingCall) {
  const { RecordingScreen, screenReducer, workspaceApi } = modules;
  const control: { dispatch: (action: ScreenAction) => void; state?: ScreenState } = { dispatch: () => {} };

  function Root() {
    const [state, dispatch] = useReducer(screenReducer, {
      name: "recording",
      call,
      startedAt: start,
      marks: [],
    } as ScreenState);
    const [busy, setBusy] = useState(false);
    control.dispatch = dispatch;
    control.state = state;
    const recording = state as RecordingState;
    const onPause = async () => {
      const pausing = recording.pausedAt === undefined;
      setBusy(true);
      try {
        await workspaceApi.pause(pausing);
        dispatch({ type: "pause", paused: pausing, now: Date.now() });
      } catch {
        // The root shows the failure in its banner.
      } finally {
        setBusy(false);
      }
    };
    return (
      <RecordingScreen
        screen={recording}
        stopping={busy}
        onPause={onPause}
        onMark={() => dispatch({ type: "mark", now: Date.now() })}
        onStop={() => setBusy(true)}
      />
    );
  }

  render(<Root />);
  const user = userEvent.setup();
  return { control, user };
}

/** Lets `count` seconds pass, one at a time, so that the screen renders after each. */
async function seconds(count: number) {
  for (let i = 0; i < count; i++) await act(() => vi.advanceTimersByTimeAsync(1000));
}
const timer = () => screen.getByRole("timer").textContent;
const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const notifications = () => fake.argsOf("notify");
const notified = (...bodies: string[]) => bodies.map((body) => ({ title: "Recording issue", body }));

const BOTH = "Audio capture interrupted. Stop to save the recording.";
const MIC = "Microphone interrupted. Check your input device.";
const CALL = "Call audio interrupted. Check the recording.";

/** The warning notice's text without its icon, or null. */
function warning(): string | null {
  const notice = screen.queryAllByRole("status").find((element) => !element.classList.contains("markers"));
  return notice ? notice.textContent!.replace(/^!/, "") : null;
}

beforeEach(() => {
  fake.calls.length = 0;
  // The clock and the polls run on intervals; timeouts stay real for the
  // testing library's own waiting.
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
  vi.setSystemTime(start);
  levels = [0, 0];
  pauseGate = undefined;
  fake.answers = {
    levels: () => (levels === "fail" ? Promise.reject("No levels") : levels),
    notify: null,
    pause_capture: () => pauseGate ?? null,
  };
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the recording screen", () => {
  it.each([
    ["a meeting's call", meetingCall, "Screening", "Acme"],
    ["another call without a company", { company: "Another call", title: "Untitled" }, "Untitled", "Another call"],
  ])("shows %s by title, then company", async (_, call, title, company) => {
    showRecording(call);
    expect(screen.getByRole("heading", { level: 1, name: title }).classList.contains("record-label")).toBe(true);
    expect(screen.getByText(company)).toBeTruthy();
    expect(screen.getByText("Recording")).toBeTruthy();
    expect(timer()).toBe("00:00");
  });

  it("counts recorded time, stands still while paused and goes on from there after a resume", async () => {
    const { user, control } = showRecording();
    await seconds(5);
    expect(timer()).toBe("00:05");
    await user.click(button("Pause"));
    expect(fake.argsOf("pause_capture")).toStrictEqual([{ paused: true }]);
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(screen.queryByText("Recording")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(timer()).toBe("00:05");
    await user.click(button("Resume"));
    expect(fake.argsOf("pause_capture")).toStrictEqual([{ paused: true }, { paused: false }]);
    expect(timer()).toBe("00:05");
    await seconds(3);
    expect(timer()).toBe("00:08");
    expect(control.state).toMatchObject({ startedAt: start + 60_000 });
  });

  it("shows hours from one hour on", async () => {
    showRecording();
    vi.setSystemTime(start + 3598_000);
    await seconds(1);
    expect(timer()).toBe("59:59");
    await seconds(1);
    expect(timer()).toBe("1:00:00");
  });

  it("marks a moment, and lists the count with the last three marks, each in a new line", async () => {
    const { user, control } = showRecording();
    expect(screen.queryByText(/marked/)).toBeNull();
    await seconds(5);
    await user.click(button(/^Mark moment/));
    const first = screen.getByText(/marked/);
    expect(first.textContent).toBe(" 1 marked · 00:05");
    expect(first.getAttribute("role")).toBe("status");
    expect(first.querySelector("svg")).not.toBeNull();
    for (const second of [70, 3700, 3900]) act(() => control.dispatch({ type: "mark", now: start + second * 1000 }));
    const line = screen.getByText(/marked/);
    expect(line.textContent).toBe(" 4 marked · 01:10 · 1:01:40 · 1:05:00");
    expect(line).not.toBe(first);
    expect(first.isConnected).toBe(false);
  });

  it("names the mark's shortcut as this platform writes it", async () => {
    showRecording();
    const mark = button(/^Mark moment/);
    expect(mark.querySelector("kbd")?.textContent).toBe("Ctrl+Shift+M");
    expect(mark.getAttribute("aria-keyshortcuts")).toBe("Control+Shift+M");
  });
});

describe("level warnings", () => {
  it.each<[string, [number, number] | "fail", string | null]>([
    ["both sides below zero", [-1, -1], BOTH],
    ["the microphone below zero", [-1, 0], MIC],
    ["the call below zero", [0, -1], CALL],
    ["any negative value, not only -1", [-0.2, 0.7], MIC],
    ["a failed reading", "fail", BOTH],
    ["levels of exactly zero", [0, 0], null],
  ])("%s: %s", async (_, reading, text) => {
    levels = reading;
    showRecording();
    expect(warning()).toBeNull();
    await seconds(1);
    expect(fake.argsOf("levels")).toHaveLength(1);
    expect(warning()).toBe(text);
    expect(notifications()).toStrictEqual(text ? notified(text) : []);
  });

  it("posts once per new text: one for a standing warning, another when it changes or comes back", async () => {
    showRecording();
    levels = [-1, 0];
    await seconds(4);
expect(notifications()).toStrictEqual(notified(MIC));
    levels = [-1, -1];
    await seconds(3);
    expect(notifications()).toStrictEqual(notified(MIC, BOTH));
    levels = [0, 0];
    await seconds(1);
    expect(warning()).toBeNull();
    levels = [-1, -1];
    await seconds(2);
    expect(warning()).toBe(BOTH);
    expect(notifications()).toStrictEqual(notified(MIC, BOTH, BOTH));
  });

  it("pausing hides the warning, stops the readings and holds marks back; a resume brings the warning back at once", async () => {
    const { user, control } = showRecording();
    levels = [0, -1];
    await seconds(1);
    expect(warning()).toBe(CALL);
    await user.click(button("Pause"));
    expect(warning()).toBeNull();
    expect(button(/^Mark moment/).disabled).toBe(true);
    const polls = fake.argsOf("levels").length;
    await seconds(5);
    expect(fake.argsOf("levels")).toHaveLength(polls);
    act(() => control.dispatch({ type: "mark", now: Date.now() }));
    expect(screen.queryByText(/marked/)).toBeNull();

    levels = [0, 0];
    await user.click(button("Resume"));
    expect(warning()).toBe(CALL);
    expect(notifications()).toStrictEqual(notified(CALL, CALL));
    await seconds(1);
    expect(warning()).toBeNull();
  });

  it("while a request is in flight every button waits, Stop reads Stopping… and the warning and readings pause", async () => {
    const { user } = showRecording();
    levels = [-1, 0];
    await seconds(1);
    let answer!: (value: null) => void;
    pauseGate = new Promise((resolve) => (answer = resolve));
    await user.click(button("Pause"));
    expect(button("Stopping…").disabled).toBe(true);
    expect(button("Pause").disabled).toBe(true);
    expect(button(/^Mark moment/).disabled).toBe(true);
    expect(warning()).toBeNull();
    const polls = fake.argsOf("levels").length;
    await seconds(3);
    expect(fake.argsOf("levels")).toHaveLength(polls);
    await act(async () => answer(null));
    expect(button("Resume").disabled).toBe(false);
    expect(button("Stop").disabled).toBe(false);
  });

  it.each([
    ["Pause", "Resume"],
    ["Resume", "Pause"],
  ])("the keyboard stays on %s through the wait: it reads %s and has the focus once the request answers", async (from, to) => {
    const { user } = showRecording();
    if (from === "Resume") await user.click(button("Pause"));
    let answer!: (value: null) => void;
    pauseGate = new Promise((resolve) => (answer = resolve));
    button(from).focus();
    await user.keyboard("{Enter}");
    expect(button(from).disabled).toBe(true);
    // A browser takes the focus from a control that turns disabled and leaves it on the body
    // (the test's DOM keeps it there, and a disabled button cannot blur itself).
    act(() => {
      const elsewhere = document.body.appendChild(document.createElement("input"));
      elsewhere.focus();
      elsewhere.blur();
      elsewhere.remove();
    });
    expect(document.activeElement).toBe(document.body);
    await act(async () => answer(null));
    expect(document.activeElement).toBe(button(to));
  });

  it("a failed notification changes nothing on the screen", async () => {
    fake.answers.notify = { fail: "Notifications are off." };
    levels = [-1, -1];
    showRecording();
    await seconds(2);
    expect(warning()).toBe(BOTH);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stops reading the levels when the screen goes away", async () => {
    showRecording();
    await seconds(1);
    cleanup();
    await seconds(3);
    expect(fake.argsOf("levels")).toHaveLength(1);
  });
});
