import { prefIsOn, readPref, speechLocale } from "./prefs";
import { newRecordingId } from "./recordingId";
import type { CallTarget, Job } from "./types";

export type RecordingKind = "call" | "note";

function jobLabel(kind: RecordingKind, call?: CallTarget): string {
  if (kind === "note") return call ? `Voice note · ${call.company}` : "Voice note";
  return [call?.company, call?.title].filter((part) => part).join(" · ");
}

/** The job record that starts a recording of `kind`, for `call` when given. */
export function jobRecord(kind: RecordingKind, call?: CallTarget, now: number = Date.now()): Job {
  const job: Job = {
    id: newRecordingId(),
    label: jobLabel(kind, call),
    locale: speechLocale(),
    kind,
    microphone: kind === "call" ? readPref("callInput") : "",
    echoCleanup: kind === "call" && prefIsOn("echoCleanup"),
    createdAt: now,
    seconds: 0,
    marks: [],
    warning: "",
    state: "processFailed",
  };
  if (call?.interviewId !== undefined) job.meetingId = call.interviewId;
  return job;
}
