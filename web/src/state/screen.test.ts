import { describe, expect, it } from "vitest";
import type { CallTarget } from "../bridge/types";
import { initialScreen, isCapturing, screenReducer, type ScreenAction, type ScreenState } from "./screen";

// Frozen, so a reducer that writes into its input throws.
function frozen<T extends object>(value: T): T {
  for (const field of Object.values(value)) {
    if (field && typeof field === "object") frozen(field);
  }
  return Object.freeze(value);
}

const meetingCall: CallTarget = frozen({
  interviewId: "m-1",
  company: "Acme",
  title: "Onsite",
  at: "2026-12-17T10:00:00Z",
});
const otherCall: CallTarget = frozen({ company: "Another call", title: "Untitled" });

const s = {
  loading: frozen<ScreenState>({ name: "loading" }),
  signinIdle: frozen<ScreenState>({ name: "signin", status: "idle" }),
  signinWaiting: frozen<ScreenState>({ name: "signin", status: "waiting" }),
  signinFailed: frozen<ScreenState>({ name: "signin", status: "failed", error: "Sign-in timed out. Try again." }),
  signinDisconnected: frozen<ScreenState>({ name: "signin", status: "disconnected" }),
  home: frozen<ScreenState>({ name: "home" }),
  which: frozen<ScreenState>({ name: "which" }),
  consent: frozen<ScreenState>({ name: "consent", call: meetingCall }),
  recording: frozen<ScreenState>({ name: "recording", call: meetingCall, startedAt: 0, marks: [3] }),
  recordingPaused: frozen<ScreenState>({
    name: "recording",
    call: meetingCall,
    startedAt: 0,
    pausedAt: 10_000,
    marks: [3],
  }),
  saidNo: frozen<ScreenState>({ name: "saidNo", call: meetingCall }),
  after: frozen<ScreenState>({ name: "after", jobId: "job-1" }),
  noteUnstarted: frozen<ScreenState>({ name: "note" }),
  noteUnstartedForCall: frozen<ScreenState>({ name: "note", call: meetingCall }),
  noteStarted: frozen<ScreenState>({ name: "note", call: meetingCall, startedAt: 5_000 }),
  noteStartedAtEpoch: frozen<ScreenState>({ name: "note", startedAt: 0 }),
};
type StateName = keyof typeof s;
const allStates = Object.keys(s) as StateName[];
const capturingStates: StateName[] = ["recording", "recordingPaused", "noteStarted", "noteStartedAtEpoch"];
const startingStates: StateName[] = ["loading", "signinIdle", "signinWaiting", "signinFailed", "signinDisconnected"];

const a = {
  loadedIn: { type: "loaded", signedIn: true },
  loadedOut: { type: "loaded", signedIn: false },
  signInStarted: { type: "signInStarted" },
  signInFailed: { type: "signInFailed", error: "Sign-in was cancelled." },
  signedIn: { type: "signedIn" },
  disconnected: { type: "disconnected" },
  signedOut: { type: "signedOut" },
  record: { type: "record" },
  recordCall: { type: "record", call: otherCall },
  agreed: { type: "agreed", now: 1_000 },
  saidNo: { type: "saidNo" },
  pause: { type: "pause", paused: true, now: 20_000 },
  resume: { type: "pause", paused: false, now: 25_000 },
  mark: { type: "mark", now: 40_000 },
  stopped: { type: "stopped", jobId: "job-2" },
  note: { type: "note" },
  noteCall: { type: "note", call: meetingCall },
  noteStarted: { type: "noteStarted", now: 7_000 },
  noteStopped: { type: "noteStopped", jobId: "job-3" },
  open: { type: "open", jobId: "job-4" },
  home: { type: "home" },
} satisfies Record<string, ScreenAction>;
type ActionName = keyof typeof a;

const except = (...names: StateName[]) => allStates.filter((name) => !names.includes(name));

// Where each action applies; everywhere else it must hand back the very same object.
const appliesIn: Record<ActionName, StateName[]> = {
  loadedIn: ["loading"],
  loadedOut: ["loading"],
  signInStarted: ["signinIdle", "signinWaiting", "signinFailed", "signinDisconnected"],
  signInFailed: ["signinIdle", "signinWaiting", "signinFailed", "signinDisconnected"],
  signedIn: ["signinIdle", "signinWaiting", "signinFailed", "signinDisconnected"],
  disconnected: except(...capturingStates),
  signedOut: except(...capturingStates),
  record: except(...capturingStates, ...startingStates),
  recordCall: except(...capturingStates, ...startingStates),
  agreed: ["consent"],
  saidNo: ["consent"],
  pause: ["recording"],
  resume: ["recordingPaused"],
  mark: ["recording"],
  stopped: ["recording", "recordingPaused"],
  note: except(...capturingStates, ...startingStates),
  noteCall: except(...capturingStates, ...startingStates),
  noteStarted: ["noteUnstarted", "noteUnstartedForCall"],
  noteStopped: ["noteStarted", "noteStartedAtEpoch"],
  open: except(...capturingStates, ...startingStates),
  home: except(...capturingStates, ...startingStates),
};

describe("screen state", () => {
  it("starts as loading", () => {
    expect(initialScreen).toStrictEqual({ name: "loading" });
  });

  it.each<[StateName, boolean]>(allStates.map((name) => [name, capturingStates.includes(name)]))(
    "%s: capturing is %s",
    (name, capturing) => {
      expect(isCapturing(s[name])).toBe(capturing);
    },
  );
});

describe("an action that does not apply returns the very same state", () => {
  const cases = (Object.keys(a) as ActionName[]).flatMap((action) =>
    allStates.filter((state) => !appliesIn[action].includes(state)).map((state) => [action, state] as const),
  );
  it.each(cases)("%s in %s", (action, state) => {
    expect(screenReducer(s[state], a[action])).toBe(s[state]);
  });

  const applying = (Object.keys(a) as ActionName[]).flatMap((action) =>
    appliesIn[action].map((state) => [action, state] as const),
  );
  it.each(applying)("%s in %s gives a new state", (action, state) => {
    expect(screenReducer(s[state], a[action])).not.toBe(s[state]);
  });
});

describe("transitions", () => {
  it.each<[string, ScreenState, ScreenAction, ScreenState]>([
    ["loaded signed in", s.loading, a.loadedIn, { name: "home" }],
    ["loaded signed out", s.loading, a.loadedOut, { name: "signin", status: "idle" }],
    ["sign-in starts", s.signinIdle, a.signInStarted, { name: "signin", status: "waiting" }],
    ["sign-in starts again and drops the error", s.signinFailed, a.signInStarted, { name: "signin", status: "waiting" }],
    [
      "sign-in fails",
      s.signinWaiting,
      a.signInFailed,
      { name: "signin", status: "failed", error: "Sign-in was cancelled." },
    ],
    ["signed in", s.signinWaiting, a.signedIn, { name: "home" }],
    ["disconnected on the consent screen", s.consent, a.disconnected, { name: "signin", status: "disconnected" }],
    ["disconnected while loading", s.loading, a.disconnected, { name: "signin", status: "disconnected" }],
    ["disconnected while signing in", s.signinWaiting, a.disconnected, { name: "signin", status: "disconnected" }],
    ["disconnected before a voice note starts", s.noteUnstarted, a.disconnected, { name: "signin", status: "disconnected" }],
    ["signed out at home", s.home, a.signedOut, { name: "signin", status: "idle" }],
    ["signed out after a failed sign-in", s.signinFailed, a.signedOut, { name: "signin", status: "idle" }],
    ["record without a call asks which", s.home, a.record, { name: "which" }],
    ["record with a call asks consent", s.which, a.recordCall, { name: "consent", call: otherCall }],
    ["record replaces an unstarted voice note", s.noteUnstarted, a.recordCall, { name: "consent", call: otherCall }],
    ["record abandons a consent screen", s.consent, a.record, { name: "which" }],
    [
      "agreed starts the recording",
      s.consent,
      a.agreed,
      { name: "recording", call: meetingCall, startedAt: 1_000, marks: [] },
    ],
    ["said no", s.consent, a.saidNo, { name: "saidNo", call: meetingCall }],
    ["stopped", s.recording, a.stopped, { name: "after", jobId: "job-2" }],
    ["stopped while paused", s.recordingPaused, a.stopped, { name: "after", jobId: "job-2" }],
    ["note without a call", s.home, a.note, { name: "note" }],
    ["note with the refused call", s.saidNo, a.noteCall, { name: "note", call: meetingCall }],
    ["note starts", s.noteUnstartedForCall, a.noteStarted, { name: "note", call: meetingCall, startedAt: 7_000 }],
    ["note stops", s.noteStarted, a.noteStopped, { name: "after", jobId: "job-3" }],
    ["a note started at the epoch stops", s.noteStartedAtEpoch, a.noteStopped, { name: "after", jobId: "job-3" }],
    ["open a recording", s.home, a.open, { name: "after", jobId: "job-4" }],
    ["open from another job", s.after, a.open, { name: "after", jobId: "job-4" }],
    ["home leaves an unstarted voice note", s.noteUnstarted, a.home, { name: "home" }],
    ["home from an after screen", s.after, a.home, { name: "home" }],
  ])("%s", (_, state, action, next) => {
    expect(screenReducer(state, action)).toStrictEqual(next);
  });
});

describe("guards", () => {
  const leaving: ActionName[] = ["record", "recordCall", "note", "noteCall", "open", "home"];
  it.each(startingStates.flatMap((state) => leaving.map((action) => [action, state] as const)))(
    "%s is ignored in %s",
    (action, state) => {
      expect(screenReducer(s[state], a[action])).toBe(s[state]);
    },
  );

  const interrupting: ActionName[] = [...leaving, "disconnected", "signedOut"];
  it.each(capturingStates.flatMap((state) => interrupting.map((action) => [action, state] as const)))(
    "%s cannot leave the capture in %s",
    (action, state) => {
      expect(screenReducer(s[state], a[action])).toBe(s[state]);
    },
  );
});

describe("pause and resume", () => {
  function run(actions: ScreenAction[], from: ScreenState = s.consent): ScreenState {
    return actions.reduce(screenReducer, from);
  }

  it.each<[string, ScreenAction[], Partial<ScreenState>]>([
    [
      "a resume moves the start forward by the pause",
      [
        { type: "agreed", now: 0 },
        { type: "pause", paused: true, now: 10_000 },
        { type: "pause", paused: false, now: 25_000 },
      ],
      { startedAt: 15_000, marks: [] },
    ],
    [
      "a mark after a pause counts recorded time only",
      [
        { type: "agreed", now: 0 },
        { type: "pause", paused: true, now: 10_000 },
        { type: "pause", paused: false, now: 25_000 },
        { type: "mark", now: 40_000 },
      ],
      { startedAt: 15_000, marks: [25] },
    ],
    [
      "a second pause keeps the first pause time",
      [
        { type: "agreed", now: 0 },
        { type: "pause", paused: true, now: 10_000 },
        { type: "pause", paused: true, now: 12_000 },
        { type: "pause", paused: false, now: 25_000 },
      ],
      { startedAt: 15_000 },
    ],
    [
      "two pauses add up",
      [
        { type: "agreed", now: 1_000 },
        { type: "pause", paused: true, now: 2_000 },
        { type: "pause", paused: false, now: 4_000 },
        { type: "pause", paused: true, now: 6_000 },
        { type: "pause", paused: false, now: 9_000 },
      ],
      { startedAt: 6_000 },
    ],
    [
      "a mark while paused is ignored",
      [
        { type: "agreed", now: 0 },
        { type: "mark", now: 3_000 },
        { type: "pause", paused: true, now: 5_000 },
        { type: "mark", now: 6_000 },
      ],
      { startedAt: 0, pausedAt: 5_000, marks: [3] },
    ],
  ])("%s", (_, actions, expected) => {
    const state = run(actions);
    expect(state).toMatchObject({ name: "recording", ...expected });
    if (!("pausedAt" in expected)) expect(state).not.toHaveProperty("pausedAt");
  });

  it("a second pause and a resume while running hand back the same state", () => {
    expect(screenReducer(s.recordingPaused, { type: "pause", paused: true, now: 12_000 })).toBe(s.recordingPaused);
    expect(screenReducer(s.recording, { type: "pause", paused: false, now: 12_000 })).toBe(s.recording);
  });
});

describe("marks round recorded time to the nearest second", () => {
  const started = frozen<ScreenState>({ name: "recording", call: otherCall, startedAt: 100_000, marks: [] });
  it.each<[number, number]>([
    [0, 0],
    [499, 0],
    [500, 1],
    [1_499, 1],
    [1_500, 2],
    [25_000, 25],
    [-400, 0],
    [-600, 0],
    [-5_000, 0],
  ])("%i ms after the start records %i", (offset, second) => {
    const next = screenReducer(started, { type: "mark", now: 100_000 + offset });
    expect(next).toMatchObject({ name: "recording", marks: [second] });
    if (next.name === "recording") expect(Object.is(next.marks[0], second)).toBe(true);
  });

  it("appends to the earlier marks", () => {
    expect(screenReducer(s.recording, { type: "mark", now: 7_200 })).toMatchObject({ marks: [3, 7] });
  });
});

describe("voice note order", () => {
  it.each<[string, ScreenAction[], ScreenState]>([
    ["started then stopped", [a.noteStarted, a.noteStopped], { name: "after", jobId: "job-3" }],
    [
      "a second start keeps the first",
      [a.noteStarted, { type: "noteStarted", now: 9_000 }],
      { name: "note", startedAt: 7_000 },
    ],
    ["a stop before the start is ignored", [a.noteStopped], { name: "note" }],
    [
      "a stop before the start, then a start",
      [a.noteStopped, a.noteStarted],
      { name: "note", startedAt: 7_000 },
    ],
    ["a started note is left only by its stop", [a.noteStarted, a.home, a.record, a.open], { name: "note", startedAt: 7_000 }],
  ])("%s", (_, actions, expected) => {
    expect(actions.reduce(screenReducer, s.noteUnstarted)).toStrictEqual(expected);
  });
});
