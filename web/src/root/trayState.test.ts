import "../test/berlinZone";
import { describe, expect, it } from "vitest";
import type { Account, Job, Meeting } from "../bridge/types";
import type { ScreenState } from "../state/screen";
import { recentTitle, trayState, type TrayInputs } from "./trayState";

const now = Date.UTC(2026, 11, 17, 13, 0);
const account: Account = { name: "Ann" };
const call = { company: "Acme", title: "Call" };
const created = Date.UTC(2026, 11, 10, 9, 0);
const day = new Date(created).toLocaleDateString();

function job(id: string, extra: Partial<Job> = {}): Job {
  return { id, label: id, kind: "call", createdAt: created, state: "ready", seconds: 60, ...extra };
}

function meeting(id: string, extra: Partial<Meeting> = {}): Meeting {
  return { id, at: "2026-12-18T09:30:00Z", company: `${id} company`, title: "Interview", ...extra };
}

function inputs(extra: Partial<TrayInputs>): TrayInputs {
  return { screen: { name: "home" }, transcribing: false, account, jobs: [], upcoming: [], now, ...extra };
}

describe("the tray while a capture runs", () => {
  it.each<[string, ScreenState, string, boolean]>([
    ["a call just started", { name: "recording", call, startedAt: now, marks: [] }, "00:00", false],
    ["a call after 3,725 s without pauses", { name: "recording", call, startedAt: now - 3_725_000, marks: [] }, "1:02:05", false],
    ["a call whose start moved past a pause", { name: "recording", call, startedAt: now - 59_999, marks: [4] }, "00:59", false],
    ["a paused call", { name: "recording", call, startedAt: now - 90_000, pausedAt: now - 30_000, marks: [] }, "Paused", false],
    ["a voice note", { name: "note", startedAt: now - 61_000 }, "01:01", true],
    ["a voice note for a meeting", { name: "note", call, startedAt: now - 5_000 }, "00:05", true],
  ])("%s", (_, screen, title, note) => {
    // Capturing wins over processing.
    expect(trayState(inputs({ screen, transcribing: true }))).toStrictEqual({ mode: "recording", title, note });
  });
});

describe("the tray outside a capture", () => {
  it.each<[string, Partial<TrayInputs>, object]>([
    ["processing", { transcribing: true }, { mode: "uploading", title: "", status: "Processing on this computer", account }],
    ["processing without an account", { transcribing: true, account: null }, { mode: "uploading", title: "", status: "Processing on this computer", account: null }],
    ["loading", { screen: { name: "loading" } }, { mode: "signedout" }],
    ["signing in", { screen: { name: "signin", status: "waiting" } }, { mode: "signedout" }],
    ["an unstarted voice note", { screen: { name: "note" } }, { mode: "idle", account, recent: [] }],
    ["the consent screen, no account", { screen: { name: "consent", call }, account: null }, { mode: "idle", account: null, recent: [] }],
  ])("%s", (_, extra, state) => {
    expect(trayState(inputs(extra))).toStrictEqual(state);
  });

  it("lists the five newest recordings of seven", () => {
    const jobs = ["g", "f", "e", "d", "c", "b", "a"].map((id) => job(id));
    const state = trayState(inputs({ jobs }));
    expect(state).toStrictEqual({
      mode: "idle",
      account,
      recent: ["g", "f", "e", "d", "c"].map((id) => [id, `${id} · ${day}`]),
    });
  });

  it.each<[string, unknown, string]>([
    ["a tab and a line break", "Acme\t·\nCall", "Acme · Call"],
    ["runs of white space, not trimmed", "  Acme \r\n\t Call ", " Acme Call "],
    ["48 units kept", "x".repeat(48), "x".repeat(48)],
    ["a longer label cut at 48", "y".repeat(47) + "z".repeat(5), "y".repeat(47) + "z"],
    ["white space collapsed before the cut", "a" + " ".repeat(10) + "b".repeat(50), "a " + "b".repeat(46)],
    ["a pair at the cut left whole", "w".repeat(47) + "😀", "w".repeat(47)],
    ["a label that is no text", 42, ""],
  ])("a recent title with %s", (_, label, shown) => {
    expect(recentTitle(job("r", { label: label as string }))).toBe(`${shown} · ${day}`);
  });

  it("writes a recent title without a date when the creation time is no date", () => {
    expect(recentTitle(job("r", { label: "Acme", createdAt: "soon" }))).toBe("Acme");
  });
});

describe("the next meeting in the tray", () => {
  const at = "2026-12-18T09:30:00Z";
  const when = new Date(at).toLocaleString();
  it.each<[string, unknown, Job[], string | undefined]>([
    ["the first meeting, whatever its time", [meeting("m1", { at: "2020-01-01T08:00:00Z" }), meeting("m2")], [], `Next · m1 company · ${new Date("2020-01-01T08:00:00Z").toLocaleString()}`],
    ["skips a meeting recorded as a call", [meeting("m1"), meeting("m2")], [job("j", { meetingId: "m1" })], `Next · m2 company · ${when}`],
    ["keeps a meeting with only a voice note", [meeting("m1"), meeting("m2")], [job("j", { meetingId: "m1", kind: "note" })], `Next · m1 company · ${when}`],
    ["none qualifies", [meeting("m1")], [job("j", { meetingId: "m1" })], undefined],
    ["no meetings", [], [], undefined],
    ["a company cut at 30", [meeting("m1", { company: "C".repeat(29) + "DE" })], [], `Next · ${"C".repeat(29)}D · ${when}`],
    ["an empty company", [meeting("m1", { company: "" })], [], `Next ·  · ${when}`],
    ["a start that is no date", [meeting("m1", { at: "next Tuesday" })], [], "Next · m1 company"],
    ["a start that is missing", [meeting("m1", { at: undefined as unknown as string })], [], "Next · m1 company"],
    ["entries that are no meetings", [null, "x", meeting("m3")], [], `Next · m3 company · ${when}`],
    ["a list that is no list", { m1: meeting("m1") }, [], undefined],
  ])("%s", (_, upcoming, jobs, next) => {
    const state = trayState(inputs({ upcoming: upcoming as Meeting[], jobs }));
    expect(state.mode).toBe("idle");
    expect("next" in state).toBe(next !== undefined);
    if (state.mode === "idle") expect(state.next).toBe(next);
  });
});
