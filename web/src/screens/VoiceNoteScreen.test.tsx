import { act, fireEvent, render, screen } from "@testing-library/react";
import { useReducer, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { CallTarget } from "../bridge/types";
import type { NoteState } from "../state/screen";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";

const start = new Date("2026-12-17T09:00:00Z").getTime();
const acme: CallTarget = { interviewId: "m-1", company: "Acme", title: "Onsite", at: "2026-12-17T10:00:00Z" };

let fake: FakeDesktop;
/** What the fake's `levels` answers next: a pair, or a failure text. */
let levels: [number, number] | string;

async function voiceNoteScreen() {
  await installDesktop(fake);
  return (await import("./VoiceNoteScreen")).VoiceNoteScreen;
}

function showNote(
  VoiceNoteScreen: Awaited<ReturnType<typeof voiceNoteScreen>>,
  note: NoteState,
  busy = false,
) {
  const actions = { onStart: vi.fn(), onStop: vi.fn(), onBack: vi.fn() };
  const view = render(<VoiceNoteScreen screen={note} busy={busy} {...actions} />);
  const show = (next: NoteState, nextBusy = busy) =>
    view.rerender(<VoiceNoteScreen screen={next} busy={nextBusy} {...actions} />);
  return { ...actions, show };
}

async function pass(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

const buttonNames = () => screen.getAllByRole("button").map((button) => button.textContent);
const clock = () => screen.getByText(/^\d+(:\d\d)+$/).textContent;
const meterValue = () => screen.queryByRole("meter", { name: "You" })?.getAttribute("value") ?? null;
const interruption = () => screen.queryByText("Microphone interrupted. Stop and check your input.");

// The first import transforms the screen and its modules; on a busy machine
// that alone could take a case's whole time, so it happens once up front.
beforeAll(async () => {
  await import("./VoiceNoteScreen");
  await import("../bridge/workspaceApi");
}, 60_000);

beforeEach(() => {
  vi.useFakeTimers({ now: start });
  levels = [0, 0];
  fake = new FakeDesktop({
    levels: () => (typeof levels === "string" ? { fail: levels } : levels),
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("VoiceNoteScreen before the start", () => {
  it("offers the prompts, says where it transcribes, and starts or goes back", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    const { onStart, onBack } = showNote(VoiceNoteScreen, { name: "note" });
    expect(screen.getByRole("heading").textContent).toBe("Voice note");
    expect(screen.getByRole("heading").previousElementSibling).toBeNull();
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "What did they ask?",
      "How did it go?",
      "What would you change?",
    ]);
    expect(screen.getByText("Microphone only. Transcription runs on this computer and saves to your workspace.")).toBeTruthy();
    expect(buttonNames()).toEqual(["Start", "Back"]);

    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(onStart).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["made for a refused call", acme, "acme · onsite"],
    ["made for another call", { company: "ÅRHUS Labs", title: "Call" }, "århus labs · call"],
  ])("%s carries the call as its kicker", async (_case, call, kicker) => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note", call });
    expect(screen.getByRole("heading").previousElementSibling?.textContent).toBe(kicker);
  });

  it("polls no levels and shows no clock", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note" });
    await pass(5000);
    expect(fake.commands()).toEqual([]);
    expect(screen.queryByRole("meter")).toBeNull();
  });

  it("takes no clicks while busy", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    const { onStart, onBack } = showNote(VoiceNoteScreen, { name: "note" }, true);
    for (const name of ["Start", "Back"]) {
      const button = screen.getByRole("button", { name }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      fireEvent.click(button);
    }
    expect(onStart).not.toHaveBeenCalled();
    expect(onBack).not.toHaveBeenCalled();
  });
});

describe("VoiceNoteScreen while recording", () => {
  it("shows the badge, the dimmed prompts and only the stop button", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    const { onStop } = showNote(VoiceNoteScreen, { name: "note", call: acme, startedAt: start });
    // The badge is the screen's heading, and tells whose level the meter shows.
    const heading = screen.getByRole("heading", { level: 1, name: "Voice note" });
    expect(screen.getByRole("meter", { name: "You" }).getAttribute("aria-describedby")).toBe(heading.id);
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
    expect(screen.getByRole("list").className).toContain("text-pm-subtle");
    expect(buttonNames()).toEqual(["Stop and transcribe"]);
    expect(screen.getByRole("button").dataset.kind).toBe("danger");
    fireEvent.click(screen.getByRole("button", { name: "Stop and transcribe" }));
    expect(onStop).toHaveBeenCalledTimes(1);
  });

  it.each([
    [0, "00:00"],
    [999, "00:00"],
    [1250, "00:01"],
    [75_400, "01:15"],
    [3_725_000, "1:02:05"],
  ])("shows %i ms after the start as %s", async (elapsed, text) => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note", startedAt: start - elapsed });
    expect(clock()).toBe(text);
  });

  it("shows 00:00, never a negative time, while the clock is still before the start", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note", startedAt: start + 2000 });
    expect(clock()).toBe("00:00");
    await pass(2750);
    expect(clock()).toBe("00:00");
    await pass(250);
    expect(clock()).toBe("00:01");
  });

  it("refreshes the clock four times a second", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note", startedAt: start - 750 });
    expect(clock()).toBe("00:00");
    await pass(250);
    expect(clock()).toBe("00:01");
  });

  it("replaces the meter by the interruption notice while the microphone reads below 0", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    showNote(VoiceNoteScreen, { name: "note", startedAt: start });
    expect(meterValue()).toBe("0");
    expect(interruption()).toBeNull();

    const readings: Array<[[number, number] | string, string | null]> = [
      [[0.456, 0], "46"],
      [[-1, 0], null],
      [[0, 0], "0"],
      ["No levels", null],
      [[1, 0], "100"],
      [[-0.5, 0], null],
    ];
    for (const [reading, meter] of readings) {
      levels = reading;
      await pass(1000);
      expect(meterValue()).toBe(meter);
      if (meter === null) expect(screen.getByRole("status").textContent).toBe("!Microphone interrupted. Stop and check your input.");
      else expect(interruption()).toBeNull();
    }
    expect(fake.argsOf("levels")).toHaveLength(readings.length);
  });

  it("takes no click on the stop while busy, and stops polling once gone", async () => {
    const VoiceNoteScreen = await voiceNoteScreen();
    const view = render(
      <VoiceNoteScreen screen={{ name: "note", startedAt: start }} busy onStart={vi.fn()} onStop={vi.fn()} onBack={vi.fn()} />,
    );
    const stop = screen.getByRole("button", { name: "Stop and transcribe" }) as HTMLButtonElement;
    expect(stop.disabled).toBe(true);
    await pass(2000);
    expect(fake.argsOf("levels")).toHaveLength(2);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    await pass(3000);
    expect(fake.argsOf("levels")).toHaveLength(2);
  });
});

describe("VoiceNoteScreen driven like the page drives it", () => {
  // The screen with the real reducer, a busy flag and the recording commands,
  // wired as the root wires them.
  async function drivenNote(call?: CallTarget) {
    const VoiceNoteScreen = await voiceNoteScreen();
    const { screenReducer } = await import("../state/screen");
    const { workspaceApi } = await import("../bridge/workspaceApi");
    function Driven() {
      const [state, dispatch] = useReducer(screenReducer, call ? { name: "note", call } : { name: "note" });
      const [busy, setBusy] = useState(false);
      const busyWhile = (action: () => Promise<void>) => {
        setBusy(true);
        action()
          .catch(() => {})
          .finally(() => setBusy(false));
      };
      if (state.name !== "note") return <p>{`${state.name} ${"jobId" in state ? state.jobId : ""}`}</p>;
      const seconds = () => (Date.now() - (state.startedAt ?? Date.now())) / 1000;
      return (
        <VoiceNoteScreen
          screen={state}
          busy={busy}
          onStart={() =>
            busyWhile(async () => {
              await workspaceApi.start("note", state.call);
              dispatch({ type: "noteStarted", now: Date.now() });
            })
          }
          onStop={() =>
            busyWhile(async () => {
              const job = await workspaceApi.stop(seconds(), []);
              dispatch({ type: "noteStopped", jobId: job.id });
            })
          }
          onBack={() => dispatch({ type: "home" })}
        />
      );
    }
    render(<Driven />);
  }

  function deferred() {
    let resolve: (value: unknown) => void = () => {};
    const promise = new Promise((done) => (resolve = done));
    return { promise, resolve };
  }

  it("counts from the start's answer, not the click, and stops with the seconds recorded", async () => {
    const started = deferred();
    fake.answers.start_recording = () => started.promise;
    fake.answers.stop_recording = ({ seconds }: { seconds: number }) => ({ id: "job-1", seconds });
    await drivenNote(acme);

    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect((screen.getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(true);
    const [{ job, consent }] = fake.argsOf("start_recording") as Array<{ job: Record<string, unknown>; consent: boolean }>;
    expect(consent).toBe(false);
    expect(job).toMatchObject({ kind: "note", label: "Voice note · Acme", meetingId: "m-1", microphone: "" });

    await pass(3000);
    await act(async () => started.resolve(null));
    expect(clock()).toBe("00:00");
    expect(meterValue()).toBe("0");
    await pass(12_000);
    expect(clock()).toBe("00:12");
    expect(fake.argsOf("levels")).toHaveLength(12);

    fireEvent.click(screen.getByRole("button", { name: "Stop and transcribe" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fake.argsOf("stop_recording")).toEqual([{ seconds: 12, marks: [] }]);
    expect(screen.getByText("after job-1")).toBeTruthy();
  });

  it("stays unstarted when the start fails", async () => {
    fake.answers.start_recording = { fail: "Already recording." };
    await drivenNote();
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await pass(0);
    expect(buttonNames()).toEqual(["Start", "Back"]);
    expect((screen.getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(false);
    await pass(3000);
    expect(fake.argsOf("levels")).toHaveLength(0);
  });
});
