import "../test/berlinZone";
import { describe, expect, it } from "vitest";
import type { Meeting } from "../bridge/types";
import { formatDuration, formatMeetingTime, todaysMeetings } from "./format";

/** A Berlin local time (winter, UTC+1) in December 2026, as the web service writes it. */
function berlin(day: number, hours: number, minutes: number, seconds = 0): string {
  return new Date(Date.UTC(2026, 11, day, hours - 1, minutes, seconds)).toISOString();
}

const minute = 60_000;
// Thursday 17 December 2026, 14:00 in Berlin.
const now = new Date(berlin(17, 14, 0));
const ahead = (ms: number) => new Date(now.getTime() + ms).toISOString();

describe("the test time zone", () => {
  it("is in effect for dates and for Intl", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe("Europe/Berlin");
    expect(new Date("2026-12-17T12:00:00Z").getHours()).toBe(13);
    expect(new Date("2026-07-01T12:00:00Z").getHours()).toBe(14);
  });
});

describe("formatDuration", () => {
  it.each<[number, string]>([
    [-5, "00:00"],
    [0, "00:00"],
    [0.9, "00:00"],
    [59.99, "00:59"],
    [60, "01:00"],
    [3599.99, "59:59"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
    [36000, "10:00:00"],
    [360000, "100:00:00"],
  ])("%f s is %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatMeetingTime", () => {
  it.each<[string, string, Date, string]>([
    ["an hour ahead", ahead(60 * minute), now, "today 15:00 · in 60 min"],
    ["a minute ahead", ahead(minute), now, "today 14:01 · in 1 min"],
    ["119 minutes ahead", ahead(119 * minute), now, "today 15:59 · in 119 min"],
    ["119.4 minutes ahead", ahead(119.4 * minute), now, "today 15:59 · in 119 min"],
    ["119.5 minutes ahead rounds to 120", ahead(119.5 * minute), now, "today 15:59"],
    ["120 minutes ahead", ahead(120 * minute), now, "today 16:00"],
    ["later today", berlin(17, 21, 5), now, "today 21:05"],
    ["half a minute ahead rounds to now", ahead(29_000), now, "today 14:00 · now"],
    ["exactly now", ahead(0), now, "today 14:00 · now"],
    ["89 minutes ago", ahead(-89 * minute), now, "today 12:31 · now"],
    ["90 minutes ago", ahead(-90 * minute), now, "today 12:30"],
    ["this morning", berlin(17, 9, 5), now, "today 09:05"],
    ["tomorrow", berlin(18, 9, 5), now, "tomorrow 09:05"],
    ["00:30 tomorrow, an hour away", berlin(18, 0, 30), new Date(berlin(17, 23, 30)), "tomorrow 00:30"],
    ["yesterday", berlin(16, 10, 0), now, "Wed 16 Dec 10:00"],
    ["23:45 yesterday, 45 minutes ago", berlin(16, 23, 45), new Date(berlin(17, 0, 30)), "Wed 16 Dec 23:45"],
    ["in two days", berlin(19, 8, 0), now, "Sat 19 Dec 08:00"],
    ["next year", "2027-01-05T09:00:00Z", now, "Tue 5 Jan 10:00"],
    // Days with a clock change are 23 and 25 hours long.
    ["the day after spring forward", "2026-03-30T07:00:00Z", new Date("2026-03-29T10:00:00Z"), "tomorrow 09:00"],
    ["the day after fall back", "2026-10-26T08:00:00Z", new Date("2026-10-25T10:00:00Z"), "tomorrow 09:00"],
    ["today of fall back, in 30 minutes", "2026-10-25T10:30:00Z", new Date("2026-10-25T10:00:00Z"), "today 11:30 · in 30 min"],
  ])("%s", (_, at, current, text) => {
    expect(formatMeetingTime(at, current)).toBe(text);
  });

  it.each<[string, string]>([
    ["text that is no date", "next Tuesday"],
    ["an empty text", ""],
    ["a thirteenth month", "2026-13-01T10:00:00Z"],
  ])("a start that is %s gives an empty text instead of throwing", (_, at) => {
    expect(formatMeetingTime(at, now)).toBe("");
  });

  it("takes the current time as milliseconds too", () => {
    expect(formatMeetingTime(ahead(60 * minute), now.getTime())).toBe("today 15:00 · in 60 min");
  });
});

describe("todaysMeetings", () => {
  const meeting = (id: string, at: string): Meeting => Object.freeze({ id, at, company: "Acme", title: id });

  it.each<[string, string, Date, boolean]>([
    ["later today", berlin(17, 21, 0), now, true],
    ["just before midnight", berlin(17, 23, 59), now, true],
    ["exactly now", ahead(0), now, true],
    ["89 minutes ago", ahead(-89 * minute), now, true],
    ["a millisecond short of 90 minutes ago", ahead(-90 * minute + 1), now, true],
    ["90 minutes ago", ahead(-90 * minute), now, false],
    ["this morning", berlin(17, 8, 0), now, false],
    ["yesterday", berlin(16, 15, 0), now, false],
    ["tomorrow", berlin(18, 9, 0), now, false],
    ["00:30 tomorrow, an hour away", berlin(18, 0, 30), new Date(berlin(17, 23, 30)), false],
    ["23:50 yesterday, 40 minutes ago", berlin(16, 23, 50), new Date(berlin(17, 0, 30)), false],
    ["00:10 today, 20 minutes ago", berlin(17, 0, 10), new Date(berlin(17, 0, 30)), true],
  ])("a meeting %s is kept: %s", (_, at, current, kept) => {
    const result = todaysMeetings([meeting("m", at)], current);
    expect(result.map((m) => m.id)).toStrictEqual(kept ? ["m"] : []);
  });

  it("passes over entries that are no meetings or whose start is no date text", () => {
    const entries = [null, "m", { id: "n", at: now.getTime() + minute }, meeting("bad", "later"), meeting("ok", ahead(minute))];
    expect(todaysMeetings(entries as Meeting[], now).map((m) => m.id)).toStrictEqual(["ok"]);
  });

  it("sorts by start, returns a new list and leaves the input alone", () => {
    const meetings = Object.freeze([
      meeting("evening", berlin(17, 19, 0)),
      meeting("tomorrow", berlin(18, 9, 0)),
      meeting("soon", berlin(17, 14, 30)),
      meeting("started", berlin(17, 13, 0)),
      meeting("afternoon", berlin(17, 16, 45)),
    ]);
    const result = todaysMeetings(meetings, now);
    expect(result.map((m) => m.id)).toStrictEqual(["started", "soon", "afternoon", "evening"]);
    expect(result).not.toBe(meetings);
    expect(result[0]).toBe(meetings[3]);
    expect(meetings.map((m) => m.id)).toStrictEqual(["evening", "tomorrow", "soon", "started", "afternoon"]);
  });

  it("returns a new list even when everything is kept", () => {
    const meetings = [meeting("soon", berlin(17, 14, 30))];
    expect(todaysMeetings(meetings, now)).not.toBe(meetings);
  });
});
