import type { Account, Job, Meeting, RecentRecording, TrayState } from "../bridge/types";
import type { ScreenState } from "../state/screen";
import { formatDuration } from "../state/format";
import { cutText } from "../text/cutText";

/** What the tray shows is built from these root values. */
export interface TrayInputs {
  screen: ScreenState;
  transcribing: boolean;
  account: Account | null;
  /** Newest first. */
  jobs: readonly Job[];
  upcoming: readonly Meeting[];
  /** The current time in ms since the epoch. */
  now: number;
}

const RECENT_COUNT = 5;
const LABEL_LIMIT = 48;
const COMPANY_LIMIT = 30;

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A date (or date and time) in the web view's default locale; empty when `value` is no date. */
function localeDate(value: unknown, withTime: boolean): string {
  if (typeof value !== "number" && typeof value !== "string") return "";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "";
  return withTime ? date.toLocaleString() : date.toLocaleDateString();
}

/** A recent recording's menu title: its label on one line, cut, then its date. */
export function recentTitle(job: Job): string {
  const label = cutText(text(job.label).replace(/\s+/g, " "), LABEL_LIMIT);
  const date = localeDate(job.createdAt, false);
  return date ? `${label} · ${date}` : label;
}

/**
 * "Next · company · date and time" for the first meeting, in the document's
 * order, not yet recorded as a call (a voice note does not count); nothing
 * when none qualifies. A start that is no date leaves its part out.
 */
export function nextMeetingText(upcoming: readonly Meeting[], jobs: readonly Job[]): string | undefined {
  if (!Array.isArray(upcoming)) return undefined;
  const recorded = new Set(jobs.filter((job) => job.kind === "call").map((job) => job.meetingId));
  const meeting = upcoming.find(
    (entry) => typeof entry === "object" && entry !== null && !recorded.has(entry.id),
  );
  if (!meeting) return undefined;
  const next = `Next · ${cutText(text(meeting.company), COMPANY_LIMIT)}`;
  const when = localeDate(meeting.at, true);
  return when ? `${next} · ${when}` : next;
}

/** The tray state for the root's values; the first rule that applies wins. */
export function trayState({ screen, transcribing, account, jobs, upcoming, now }: TrayInputs): TrayState {
  // The start time already leaves out earlier pauses.
  const elapsed = (startedAt: number) => formatDuration((now - startedAt) / 1000);
  if (screen.name === "recording") {
    return { mode: "recording", note: false, title: screen.pausedAt !== undefined ? "Paused" : elapsed(screen.startedAt) };
  }
  if (screen.name === "note" && screen.startedAt !== undefined) {
    return { mode: "recording", note: true, title: elapsed(screen.startedAt) };
  }
  if (transcribing) return { mode: "uploading", title: "", status: "Processing on this computer", account: account ?? null };
  if (screen.name === "loading" || screen.name === "signin") return { mode: "signedout" };
  const recent: RecentRecording[] = jobs.slice(0, RECENT_COUNT).map((job) => [job.id, recentTitle(job)]);
  const next = nextMeetingText(upcoming, jobs);
  return next === undefined
    ? { mode: "idle", account: account ?? null, recent }
    : { mode: "idle", account: account ?? null, recent, next };
}
