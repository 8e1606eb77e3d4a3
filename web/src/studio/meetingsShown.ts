import type { Job, Meeting } from "../bridge/types";

/** A meeting that began this long ago is no longer offered. */
const startedMeetingMs = 5_400_000;

export interface MeetingsShown {
  /** The next meeting, drawn as the hero. */
  hero?: Meeting;
  /** The other meetings, in the order of `upcoming`. */
  also: Meeting[];
}

/**
 * The meetings the Meetings page offers, in the order of `upcoming`: those
 * that began less than 90 minutes ago or lie ahead, without a call recorded
 * for them. A voice note does not count, and a start that is not a date-time
 * leaves the meeting out.
 */
export function meetingsShown(upcoming: readonly Meeting[], jobs: readonly Job[], now: number): MeetingsShown {
  const recorded = new Set(jobs.filter((job) => job.kind === "call").map((job) => job.meetingId));
  const earliest = now - startedMeetingMs;
  // The list comes from the web application as it is; anything else offers no meeting.
  if (!Array.isArray(upcoming)) return { also: [] };
  const kept = upcoming.filter(
    (meeting) =>
      typeof meeting === "object" &&
      meeting !== null &&
      new Date(meeting.at).getTime() > earliest &&
      !recorded.has(meeting.id),
  );
  return { hero: kept[0], also: kept.slice(1) };
}
