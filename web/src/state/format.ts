import type { Meeting } from "../bridge/types";

const dayMs = 86_400_000;
const minuteMs = 60_000;
/** A meeting that began this long ago is no longer offered for recording. */
const startedMeetingMs = 90 * minuteMs;

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** Seconds as m:ss with two-digit minutes (00:00, 59:59), or h:mm:ss from an hour on. */
export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  const tail = `${twoDigits(minutes)}:${twoDigits(rest)}`;
  return hours > 0 ? `${hours}:${tail}` : tail;
}

// Formatters are made per call so that the clock and the calendar arithmetic
// below always use the same (current) time zone.
/** A time as two-digit 24-hour hours and minutes, as British English writes it (09:05). */
export function clockOf(date: Date): string {
  return new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit" }).format(date);
}

function weekdayOf(date: Date): string {
  return new Intl.DateTimeFormat("en-GB", { weekday: "short", day: "numeric", month: "short" }).format(date);
}

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

function sameLocalDay(a: Date, b: Date): boolean {
  return localMidnight(a) === localMidnight(b);
}

/**
 * When a meeting is, as the Meetings page shows it: "today 09:05 · in 45 min",
 * "today 09:05 · now", "today 09:05", "tomorrow 09:05" or "Tue 15 Dec 09:05".
 * A start that is no date-time gives an empty text: the formatters throw on it.
 */
export function formatMeetingTime(at: string, now: Date | number): string {
  const meeting = new Date(at);
  const current = new Date(now);
  if (Number.isNaN(meeting.getTime()) || Number.isNaN(current.getTime())) return "";
  const clock = clockOf(meeting);
  // Rounded, because a day with a clock change is 23 or 25 hours long.
  const days = Math.round((localMidnight(meeting) - localMidnight(current)) / dayMs);
  const minutes = Math.round((meeting.getTime() - current.getTime()) / minuteMs);
  if (days === 0) {
    if (minutes > 0 && minutes < 120) return `today ${clock} · in ${minutes} min`;
    if (minutes > -90 && minutes <= 0) return `today ${clock} · now`;
    return `today ${clock}`;
  }
  if (days === 1) return `tomorrow ${clock}`;
  return `${weekdayOf(meeting)} ${clock}`;
}

/**
 * The meetings of today's local calendar day that began less than 90 minutes
 * ago, in time order. Returns a new list.
 */
export function todaysMeetings(meetings: readonly Meeting[], now: Date | number): Meeting[] {
  const current = new Date(now);
  const earliest = current.getTime() - startedMeetingMs;
  return meetings
    .filter((meeting) => {
      // The list comes from the web application as it is: only meetings with a start text count.
      if (typeof meeting !== "object" || meeting === null || typeof meeting.at !== "string") return false;
      const at = new Date(meeting.at);
      return sameLocalDay(at, current) && at.getTime() > earliest;
    })
    .sort((a, b) => a.at.localeCompare(b.at));
}
