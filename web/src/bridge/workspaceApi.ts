import { jobRecord, type RecordingKind } from "./jobRecord";
import { pollLevels } from "./levelsPoll";
import { invoke } from "./native";
import { speechLocale } from "./prefs";
import { newRecordingId } from "./recordingId";
import type { CallTarget, DeviceStatus, Job, LevelsReading, WindowReach, Workspace } from "./types";

/** The answers record of a review, sent and answered unchanged. */
export type ReviewAnswersRecord = Record<string, unknown>;

/**
 * The recording workspace's commands. No desktop guard: outside the program
 * the page never gets past sign-in, and a call rejects with the environment's
 * own error.
 */
export const workspaceApi = {
  load: () => invoke<Workspace>("load_workspace", {}),
  exportReview: (text: string) => invoke<void>("export_review", { text }),
  review: <T = unknown>(id: string) => invoke<T>("review_recording", { id }),
  saveDraft: (id: string, answers: ReviewAnswersRecord, version: number) =>
    invoke<ReviewAnswersRecord>("review_recording", { id, review: { draft: answers, version } }),
  save: (id: string, answers: ReviewAnswersRecord, version?: number) =>
    invoke<ReviewAnswersRecord>("review_recording", {
      id,
      review: version ? { publish: answers, version } : answers,
    }),
  pause: (paused: boolean) => invoke<void>("pause_capture", { paused }),
  importAudio: () =>
    invoke<Job | null>("import_audio", { id: newRecordingId(), locale: speechLocale(), consent: true }),
  async device(): Promise<DeviceStatus> {
    const text = await invoke<string>("input_status", { test: false });
    return JSON.parse(text) as DeviceStatus;
  },
  test: () => invoke<string>("input_status", { test: true }),
  settings: (section: "input" | "mic" | "system") => invoke<void>("system_settings", { section }),
  mode: (compact: boolean, pin: boolean) => invoke<WindowReach | null>("window_mode", { compact, pin }),
  start: (kind: RecordingKind, call?: CallTarget) =>
    invoke<void>("start_recording", { job: jobRecord(kind, call), consent: kind === "call" }),
  stop: (seconds: number, marks: number[]) => invoke<Job>("stop_recording", { seconds, marks }),
  process: (id: string, acceptPartial = false) => invoke<void>("process", { id, acceptPartial }),
  discard: (id: string) => invoke<void>("discard", { id }),
  onLevels: (callback: (reading: LevelsReading) => void) => pollLevels(callback),
};
