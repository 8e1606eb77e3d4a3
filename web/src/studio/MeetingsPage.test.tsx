import "../test/berlinZone";
import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Job, Meeting } from "../bridge/types";
import { job, meeting, renderStudio, warmStudio, warmUpMs, workspace } from "../test/studioFixture";

const minute = 60_000;
// Thursday 17 December 2026, 14:00 in Berlin.
const now = Date.UTC(2026, 11, 17, 13, 0);
const at = (minutes: number) => new Date(now + minutes * minute).toISOString();

beforeEach(() => {
  vi.useFakeTimers({ now, toFake: ["Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

function hero(): HTMLElement {
  return document.querySelector("section.hero") as HTMLElement;
}

function heroTexts() {
  const section = hero();
  return {
    kicker: section.querySelector(".kicker")?.textContent,
    heading: within(section).getByRole("heading", { level: 2 }).textContent,
    paragraph: section.querySelector(":scope > p:not(.kicker)")?.textContent,
    buttons: within(section)
      .getAllByRole("button")
      .map((button) => button.textContent),
  };
}

function heroHeading(): string | null {
  return within(hero()).getByRole("heading", { level: 2 }).textContent;
}

function alsoScheduled(): HTMLElement | null {
  return screen.queryByText(/^Also scheduled · /)?.closest("details") ?? null;
}

function alsoScheduledRows(): string[] {
  const details = alsoScheduled();
  return details ? Array.from(details.querySelectorAll(".item"), (row) => row.textContent ?? "") : [];
}

beforeAll(warmStudio, warmUpMs);

describe("the hero without a meeting", () => {
  it.each<[string, boolean, boolean, string]>([
    ["online, nothing loaded yet", true, false, "Syncing meetings…"],
    ["online, loaded", true, true, "No upcoming meetings"],
    ["offline, nothing loaded", false, false, "Offline"],
    ["offline, loaded", false, true, "Offline"],
  ])("%s: the kicker reads %s", async (_, online, loaded, kicker) => {
    await renderStudio({ online, data: loaded ? workspace() : undefined });
    expect(heroTexts()).toStrictEqual({
      kicker,
      heading: "Record a conversation",
      paragraph: "Ask everyone for permission before recording.",
      buttons: ["Record call"],
    });
  });

  it("records without a call, which leads to the which-call screen", async () => {
    const { props } = await renderStudio();
    fireEvent.click(screen.getByRole("button", { name: "Record call" }));
    expect(props.record).toHaveBeenCalledExactlyOnceWith(undefined);
  });
});

describe("the hero meeting", () => {
  it("shows its time, title and company and records the call for it", async () => {
    const next = meeting("m1", at(45), { company: "Acme", title: "Final round" });
    const { props } = await renderStudio({ upcoming: [next], data: workspace() });
    expect(heroTexts()).toStrictEqual({
      kicker: "today 14:45 · in 45 min",
      heading: "Final round",
      paragraph: "Acme",
      buttons: ["Record call", "Prepare ↗", "Other call"],
    });
    fireEvent.click(screen.getByRole("button", { name: "Record call" }));
    fireEvent.click(screen.getByRole("button", { name: "Other call" }));
    expect(vi.mocked(props.record).mock.calls).toStrictEqual([
      [{ interviewId: "m1", company: "Acme", title: "Final round", at: at(45) }],
      [undefined],
    ]);
  });

  it.each<[string, Partial<Meeting>, string, string]>([
    ["an empty company", { company: "" }, "m1 title", "Ask everyone for permission before recording."],
    ["no company", { company: undefined }, "m1 title", "Ask everyone for permission before recording."],
    ["an empty title", { title: "" }, "", "m1 company"],
    ["no title", { title: undefined }, "Record a conversation", "m1 company"],
  ])("with %s", async (_, fields, heading, paragraph) => {
    await renderStudio({ upcoming: [meeting("m1", at(30), fields)] });
    expect(heroTexts()).toMatchObject({ heading, paragraph, buttons: ["Record call", "Prepare ↗", "Other call"] });
  });

  it.each<[string, number, boolean]>([
    ["89 minutes ago", -89, true],
    ["a minute short of 90 minutes ago", -89.99, true],
    ["90 minutes ago", -90, false],
    ["yesterday", -24 * 60, false],
    ["next week", 7 * 24 * 60, true],
  ])("a meeting that starts %s is the hero: %s", async (_, minutes, shown) => {
    await renderStudio({ upcoming: [meeting("m1", at(minutes))], data: workspace() });
    expect(heroHeading()).toBe(shown ? "m1 title" : "Record a conversation");
  });

  it("that began 89 minutes ago disappears within 30 seconds of turning 90 minutes old", async () => {
    vi.useFakeTimers({ now, toFake: ["Date", "setInterval", "clearInterval"] });
    await renderStudio({ upcoming: [meeting("m1", at(-89.5))], data: workspace() });
    expect(heroHeading()).toBe("m1 title");
    expect(heroTexts().kicker).toBe("today 12:30 · now");
    // At 90 minutes the page still shows the time of its last tick.
    act(() => vi.advanceTimersByTime(29_999));
    expect(heroHeading()).toBe("m1 title");
    act(() => vi.advanceTimersByTime(1));
    expect(heroHeading()).toBe("Record a conversation");
    expect(heroTexts().kicker).toBe("No upcoming meetings");
  });

  it.each<[string, Job[], string]>([
    ["a local call recorded for it", [job("local", { kind: "call", meetingId: "m1", state: "recorded" })], "m2 title"],
    ["an uploaded call recorded for it", [job("server", { kind: "call", meetingId: "m1", reviewed: true })], "m2 title"],
    ["only a voice note for it", [job("note", { kind: "note", meetingId: "m1" })], "m1 title"],
    ["a call for another meeting", [job("other", { kind: "call", meetingId: "m9" })], "m1 title"],
    ["a call without a meeting", [job("plain", { kind: "call" })], "m1 title"],
  ])("with %s", async (_, jobs, heading) => {
    await renderStudio({ upcoming: [meeting("m1", at(120)), meeting("m2", at(240))], jobs });
    expect(heroHeading()).toBe(heading);
  });

  it("keeps the order of the upcoming list, whatever the times, over later days", async () => {
    const upcoming = [
      meeting("week", at(7 * 24 * 60), { company: "Globex", title: "Onsite" }),
      meeting("tomorrow", at(20 * 60), { company: "Initech", title: "Screen" }),
      meeting("soon", at(30), { company: "Acme", title: "Intro" }),
    ];
    await renderStudio({ upcoming });
    expect(heroHeading()).toBe("Onsite");
    expect(heroTexts().kicker).toBe("Thu 24 Dec 14:00");
    expect(screen.getByText("Also scheduled · 2")).toBeTruthy();
    expect(alsoScheduledRows()).toStrictEqual([
      "Initech · Screentomorrow 10:00",
      "Acme · Introtoday 14:30 · in 30 min",
    ]);
  });
});

describe("the practice and also-scheduled disclosures", () => {
  it.each<[string, string[], string[] | null]>([
    ["no actions", [], null],
    ["one action", ["Lead with the result"], ["Lead with the result"]],
    [
      "repeated actions",
      ["Give a number", "Lead with the result", "Give a number", "Lead with the result"],
      ["Give a number", "Lead with the result"],
    ],
  ])("a hero meeting with %s", async (_, actions, shown) => {
    await renderStudio({ upcoming: [meeting("m1", at(30), { actions })] });
    const summary = screen.queryByText("Practice from your last reviews");
    if (shown === null) {
      expect(summary).toBeNull();
      return;
    }
    expect(summary?.tagName).toBe("SUMMARY");
    expect(summary?.classList.contains("green")).toBe(true);
    const details = summary?.closest("details") as HTMLDetailsElement;
    expect(details.open).toBe(false);
    expect(Array.from(details.querySelectorAll("p"), (p) => p.textContent)).toStrictEqual(shown);
  });

  it("takes the actions of the hero meeting only", async () => {
    await renderStudio({ upcoming: [meeting("m1", at(30)), meeting("m2", at(60), { actions: ["Not mine"] })] });
    expect(screen.queryByText("Practice from your last reviews")).toBeNull();
  });

  it.each<[number, string | null]>([
    [1, null],
    [2, "Also scheduled · 1"],
    [3, "Also scheduled · 2"],
  ])("%i qualifying meetings: %s", async (count, summary) => {
    const upcoming = Array.from({ length: count }, (_, i) => meeting(`m${i}`, at(30 + i)));
    await renderStudio({ upcoming });
    expect(alsoScheduled()?.querySelector("summary")?.textContent ?? null).toBe(summary);
    if (alsoScheduled()) expect((alsoScheduled() as HTMLDetailsElement).open).toBe(false);
  });

  it("an also-scheduled row leads to the consent screen for its meeting", async () => {
    const second = meeting("m2", at(60), { company: "Initech", title: "Screen" });
    const { props } = await renderStudio({ upcoming: [meeting("m1", at(30)), second] });
    fireEvent.click(screen.getByRole("button", { name: /^Initech · Screen/ }));
    expect(props.record).toHaveBeenCalledExactlyOnceWith({
      interviewId: "m2",
      company: "Initech",
      title: "Screen",
      at: at(60),
    });
  });
});

describe("recent recordings", () => {
  function rows(): HTMLElement[] {
    return Array.from(document.querySelectorAll<HTMLElement>(".list > .item"));
  }

  it.each<[string, Partial<Job>, string, boolean, string]>([
    ["a reviewed ready call", { state: "ready", reviewed: true }, "Reviewed", true, "wave"],
    ["a ready call", { state: "ready" }, "Review ready", true, "wave"],
    ["a ready call not reviewed", { state: "ready", reviewed: false }, "Review ready", true, "wave"],
    ["a transcribing call", { state: "transcribing" }, "Processing", false, "wave"],
    ["a failed call", { state: "processFailed" }, "Retry", false, "wave"],
    ["a recorded call", { state: "recorded" }, "Retry", false, "wave"],
    ["a ready voice note", { state: "ready", kind: "note" }, "Review ready", true, "mic"],
  ])("%s", async (_, fields, status, green, icon) => {
    await renderStudio({ jobs: [job("r1", fields)] });
    const [row] = rows();
    const statusElement = row.querySelector(".status") as HTMLElement;
    expect(statusElement.textContent).toBe(status);
    expect(statusElement.classList.contains("green")).toBe(green);
    expect(statusElement.querySelector(".dot")).not.toBeNull();
    const iconNames = await import("../components/iconPaths");
    expect(row.querySelector(".badge path")?.getAttribute("d")).toBe(iconNames.iconPaths[icon]);
  });

  it("shows label, length, kind and creation date; a click opens the recording", async () => {
    const createdAt = Date.UTC(2026, 11, 15, 9, 30);
    const jobs = [
      job("call-1", { label: "Acme · Final round", seconds: 3725, createdAt }),
      job("note-1", { label: "Thoughts", kind: "note", seconds: 42, createdAt }),
    ];
    const { props } = await renderStudio({ jobs });
    const [call, note] = rows();
    expect(call.querySelector(".grow")?.textContent).toBe("Acme · Final round1:02:05 · Call");
    expect(note.querySelector(".grow small")?.textContent).toBe("00:42 · Voice note");
    expect(call.querySelector("small.date")?.textContent).toBe(new Date(createdAt).toLocaleDateString());
    fireEvent.click(note);
    expect(props.open).toHaveBeenCalledExactlyOnceWith("note-1");
  });

  it("lists every recording, however many, in the given order", async () => {
    const jobs = Array.from({ length: 60 }, (_, i) => job(`r${i}`));
    await renderStudio({ jobs });
    expect(rows().map((row) => row.querySelector(".grow")?.firstChild?.textContent)).toStrictEqual(
      jobs.map((j) => j.label),
    );
  });

  it.each<[string, boolean, boolean, boolean]>([
    ["online and loaded", true, true, true],
    ["online, nothing loaded yet", true, false, false],
    ["offline and loaded", false, true, false],
  ])("with no recordings, %s", async (_, online, loaded, shown) => {
    await renderStudio({ online, data: loaded ? workspace() : undefined });
    expect(screen.queryByText("Your calls and voice notes will appear here.") !== null).toBe(shown);
  });

  it.each<[string, boolean, boolean, boolean]>([
    ["online and idle", true, false, true],
    ["busy", true, true, false],
    ["offline", false, false, false],
  ])("Import audio, %s", async (_, online, busy, enabled) => {
    const { props } = await renderStudio({ online, busy });
    const button = screen.getByRole("button", { name: "Import audio" }) as HTMLButtonElement;
    expect(button.className).toBe("link");
    expect(button.disabled).toBe(!enabled);
    fireEvent.click(button);
    expect(vi.mocked(props.importAudio).mock.calls.length).toBe(enabled ? 1 : 0);
  });
});

describe("while a recording is processing (busy)", () => {
  it("disables Record call, Import audio and Voice note, but not Other call or the scheduled rows", async () => {
    const upcoming = [meeting("m1", at(30)), meeting("m2", at(60), { company: "Initech", title: "Screen" })];
    const { props } = await renderStudio({ busy: true, upcoming });
    const disabled = (name: string | RegExp) => (screen.getByRole("button", { name }) as HTMLButtonElement).disabled;
    expect(disabled("Record call")).toBe(true);
    expect(disabled("Import audio")).toBe(true);
    expect(disabled("Voice note")).toBe(true);
    expect(disabled("Other call")).toBe(false);
    expect(disabled("Prepare ↗")).toBe(false);
    expect(disabled(/^Initech · Screen/)).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Other call" }));
    fireEvent.click(screen.getByRole("button", { name: /^Initech · Screen/ }));
    expect(vi.mocked(props.record).mock.calls.map(([call]) => call?.interviewId)).toStrictEqual([undefined, "m2"]);
  });
});

describe("bad workspace data", () => {
  it.each<[string, unknown]>([
    ["text that is no date", "next Tuesday"],
    ["an empty text", ""],
    ["no start at all", undefined],
    ["an object", { when: "soon" }],
  ])("a meeting whose start is %s is not shown, and the page stands", async (_, start) => {
    const bad = { ...meeting("bad", at(30)), at: start } as Meeting;
    await renderStudio({ upcoming: [bad, meeting("good", at(60))], data: workspace() });
    expect(heroHeading()).toBe("good title");
    expect(alsoScheduled()).toBeNull();
  });

  it.each<[string, unknown]>([
    ["absent", undefined],
    ["an object", { m1: meeting("m1", at(30)) }],
    ["a text", "m1"],
  ])("an upcoming list that is %s offers no meeting, and the page stands", async (_, upcoming) => {
    await renderStudio({ upcoming: upcoming as Meeting[], data: workspace() });
    expect(heroTexts()).toMatchObject({ kicker: "No upcoming meetings", heading: "Record a conversation" });
  });

  it("a hero meeting without actions, texts that are not texts and a recording without a date still draw", async () => {
    const odd = { ...meeting("m1", at(30)), actions: undefined, company: 7, title: { text: "x" } } as unknown as Meeting;
    const row = job("r1", { createdAt: "yesterday-ish", label: 5 as unknown as string });
    await renderStudio({ upcoming: [odd, null as unknown as Meeting], jobs: [row] });
    expect(heroTexts()).toMatchObject({
      kicker: "today 14:30 · in 30 min",
      heading: "Record a conversation",
      paragraph: "Ask everyone for permission before recording.",
    });
    expect(screen.queryByText("Practice from your last reviews")).toBeNull();
    expect(document.querySelector(".list small.date")?.textContent).toBe("");
  });
});
