import type { CallTarget } from "../bridge/types";

/** Where a sign-in stands; only a failed one carries an error text. */
export type SignInState =
  | { name: "signin"; status: "idle" | "waiting" | "disconnected" }
  | { name: "signin"; status: "failed"; error: string };

/** A call being recorded. `startedAt` moves forward by every pause, so now − `startedAt` is the recorded time. */
export interface RecordingState {
  name: "recording";
  call: CallTarget;
  startedAt: number;
  /** Present only while paused. */
  pausedAt?: number;
  /** Whole seconds of recorded time. */
  marks: number[];
}

/** A voice note; `startedAt` is present once the recorder runs. */
export interface NoteState {
  name: "note";
  call?: CallTarget;
  startedAt?: number;
}

/** The one screen the page shows. */
export type ScreenState =
  | { name: "loading" }
  | SignInState
  | { name: "home" }
  | { name: "which" }
  | { name: "consent"; call: CallTarget }
  | RecordingState
  | { name: "saidNo"; call: CallTarget }
  | { name: "after"; jobId: string }
  | NoteState;

export type ScreenAction =
  | { type: "loaded"; signedIn: boolean }
  | { type: "signInStarted" }
  | { type: "signInFailed"; error: string }
  | { type: "signedIn" }
  | { type: "disconnected" }
  | { type: "signedOut" }
  | { type: "record"; call?: CallTarget }
  | { type: "agreed"; now: number }
  | { type: "saidNo" }
  | { type: "pause"; paused: boolean; now: number }
  | { type: "mark"; now: number }
  | { type: "stopped"; jobId: string }
  | { type: "note"; call?: CallTarget }
  | { type: "noteStarted"; now: number }
  | { type: "noteStopped"; jobId: string }
  | { type: "open"; jobId: string }
  | { type: "home" };

export const initialScreen: ScreenState = { name: "loading" };

/** A call is being recorded (paused or not), or a voice note has started. */
export function isCapturing(state: ScreenState): boolean {
  return state.name === "recording" || (state.name === "note" && state.startedAt !== undefined);
}

function noteScreen(call: CallTarget | undefined): NoteState {
  return call ? { name: "note", call } : { name: "note" };
}

function paused(state: RecordingState, now: number): RecordingState {
  if (state.pausedAt !== undefined) return state;
  return { ...state, pausedAt: now };
}

function resumed(state: RecordingState, now: number): RecordingState {
  if (state.pausedAt === undefined) return state;
  const { pausedAt, ...running } = state;
  return { ...running, startedAt: state.startedAt + (now - pausedAt) };
}

function marked(state: RecordingState, now: number): RecordingState {
  if (state.pausedAt !== undefined) return state;
  const second = Math.max(0, Math.round((now - state.startedAt) / 1000));
  return { ...state, marks: [...state.marks, second] };
}

/**
 * Applies one action to the screen state. Pure; an action that does not
 * apply returns the very same state, so a capture is left only by its stop.
 */
export function screenReducer(state: ScreenState, action: ScreenAction): ScreenState {
  const starting = state.name === "loading" || state.name === "signin";
  const leavesScreen =
    action.type === "record" || action.type === "note" || action.type === "home" || action.type === "open";
  if (starting && leavesScreen) return state;
  const capturing = isCapturing(state);

  switch (action.type) {
    case "loaded":
      if (state.name !== "loading") return state;
      return action.signedIn ? { name: "home" } : { name: "signin", status: "idle" };
    case "signInStarted":
      return state.name === "signin" ? { name: "signin", status: "waiting" } : state;
    case "signInFailed":
      return state.name === "signin" ? { name: "signin", status: "failed", error: action.error } : state;
    case "signedIn":
      return state.name === "signin" ? { name: "home" } : state;
    case "disconnected":
      return capturing ? state : { name: "signin", status: "disconnected" };
    case "signedOut":
      return capturing ? state : { name: "signin", status: "idle" };
    case "record":
      if (capturing) return state;
      return action.call ? { name: "consent", call: action.call } : { name: "which" };
    case "agreed":
      if (state.name !== "consent") return state;
      return { name: "recording", call: state.call, startedAt: action.now, marks: [] };
    case "saidNo":
      return state.name === "consent" ? { name: "saidNo", call: state.call } : state;
    case "pause":
      if (state.name !== "recording") return state;
      return action.paused ? paused(state, action.now) : resumed(state, action.now);
    case "mark":
      return state.name === "recording" ? marked(state, action.now) : state;
    case "stopped":
      return state.name === "recording" ? { name: "after", jobId: action.jobId } : state;
    case "note":
      return capturing ? state : noteScreen(action.call);
    case "noteStarted":
      if (state.name !== "note" || state.startedAt !== undefined) return state;
      return { ...state, startedAt: action.now };
    case "noteStopped":
      if (state.name !== "note" || state.startedAt === undefined) return state;
      return { name: "after", jobId: action.jobId };
    case "open":
      return capturing ? state : { name: "after", jobId: action.jobId };
    case "home":
      return capturing ? state : { name: "home" };
  }
}
