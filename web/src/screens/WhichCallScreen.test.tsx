import "../test/berlinZone";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CallTarget, Meeting } from "../bridge/types";
import { COMPANY_LIMIT, WhichCallScreen } from "./WhichCallScreen";
import { wholeText } from "../test/wholeText";

/** A Berlin local time (UTC+1) on a day of December 2026. */
function berlin(day: number, hours: number, minutes: number): string {
  return new Date(Date.UTC(2026, 11, day, hours - 1, minutes)).toISOString();
}

const minute = 60_000;
// Thursday 17 December 2026, 14:00 in Berlin.
const now = new Date(berlin(17, 14, 0)).getTime();

function meeting(id: string, company: string, title: string, at: string): Meeting {
  return { id, company, title, at, actions: [] };
}

const screening = meeting("m-screen", "Acme", "Screening", berlin(17, 16, 30));
const onsite = meeting("m-onsite", "Globex", "Onsite", berlin(17, 14, 5));
const started = meeting("m-started", "Initech", "Panel", new Date(now - 89 * minute).toISOString());
const tooLate = meeting("m-late", "Hooli", "Chat", new Date(now - 90 * minute).toISOString());
const tomorrow = meeting("m-tomorrow", "Umbrella", "Intro", berlin(18, 9, 0));

function showWhichCall(upcoming: Meeting[]) {
  const onPick = vi.fn<(call: CallTarget) => void>();
  const onBack = vi.fn();
  const view = render(<WhichCallScreen upcoming={upcoming} onPick={onPick} onBack={onBack} />);
  const user = userEvent.setup();
  const next = async () => {
    await user.click(screen.getByRole("button", { name: "Next" }));
    return onPick.mock.lastCall?.[0];
  };
  const rerender = (list: Meeting[]) =>
    view.rerender(<WhichCallScreen upcoming={list} onPick={onPick} onBack={onBack} />);
  return { onPick, onBack, user, next, rerender };
}

const choices = () => screen.getAllByRole<HTMLInputElement>("radio");
const company = () => screen.getByRole<HTMLInputElement>("textbox", { name: "Company" });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(now);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Which call?", () => {
  it("offers today's meetings still to come in time order, then another call", () => {
    showWhichCall([screening, tomorrow, onsite, tooLate, started]);
    expect(screen.getByRole("heading", { level: 1, name: "Which call?" })).toBeTruthy();
    expect(screen.getByRole("group", { name: "Call" })).toBeTruthy();
    expect(choices().map((radio) => radio.name)).toStrictEqual(["call", "call", "call", "call"]);
    const named = [
      "Initech · Panel today 12:31",
      "Globex · Onsite today 14:05",
      "Acme · Screening today 16:30",
      "Another call",
    ].map((name) => screen.getByRole("radio", { name }));
    expect(choices()).toStrictEqual(named);
  });

  it("selects the first meeting at first, and Next records it", async () => {
    const { next } = showWhichCall([screening, onsite]);
    expect(choices().map((radio) => radio.checked)).toStrictEqual([true, false, false]);
    expect(await next()).toStrictEqual({
      interviewId: "m-onsite",
      company: "Globex",
      title: "Onsite",
      at: onsite.at,
    });
  });

  it("with no meeting today offers only another call, selected, named Another call · Untitled", async () => {
    const { next } = showWhichCall([tomorrow, tooLate]);
    expect(choices()).toHaveLength(1);
    expect(choices()[0].checked).toBe(true);
    expect(await next()).toStrictEqual({ company: "Another call", title: "Untitled" });
  });

  it.each([
    ["blanks only count as no company", "   ", { company: "Another call", title: "Untitled" }],
    ["blanks around a company are dropped", "  Acme Ltd  ", { company: "Acme Ltd", title: "Call" }],
  ])("%s", async (_, typed, call) => {
    const { user, next } = showWhichCall([]);
    await user.type(company(), typed);
    expect(await next()).toStrictEqual(call);
  });

  it("typing a company moves the selection from a meeting to another call", async () => {
    const { user, next } = showWhichCall([onsite]);
    await user.type(company(), "Stark");
    expect(choices().map((radio) => radio.checked)).toStrictEqual([false, true]);
    expect(await next()).toStrictEqual({ company: "Stark", title: "Call" });
  });

  it("clicking into the field does not select another call, but its row does", async () => {
    const { user } = showWhichCall([onsite]);
    await user.click(company());
    expect(document.activeElement).toBe(company());
    expect(choices().map((radio) => radio.checked)).toStrictEqual([true, false]);
    await user.click(screen.getByText("Another call"));
    expect(choices().map((radio) => radio.checked)).toStrictEqual([false, true]);
    await user.click(screen.getByText(wholeText("Globex · Onsite")));
    expect(choices().map((radio) => radio.checked)).toStrictEqual([true, false]);
  });

  it("keeps the company typed while a meeting is chosen again", async () => {
    const { user, next } = showWhichCall([onsite]);
    await user.type(company(), "Stark");
    await user.click(screen.getByText(wholeText("Globex · Onsite")));
    expect(company().value).toBe("Stark");
    expect((await next())?.interviewId).toBe("m-onsite");
  });

  it(`takes no character past ${COMPANY_LIMIT}`, async () => {
    const { user, next } = showWhichCall([]);
    expect(company().maxLength).toBe(240);
    await user.click(company());
    await user.paste("x".repeat(238));
    await user.type(company(), "yz");
    expect(company().value).toBe("x".repeat(238) + "yz");
    await user.keyboard("!");
    expect(company().value).toBe("x".repeat(238) + "yz");
    expect((await next())?.company).toHaveLength(240);
  });

  it.each([
    [
      "a refresh dropped it",
      (rerender: (list: Meeting[]) => void) => rerender([screening]),
      [false, false],
    ],
    [
      "its start passed the 90-minute limit",
      (rerender: (list: Meeting[]) => void) => {
        vi.setSystemTime(now + 91 * minute);
        rerender([started, screening]);
      },
      [false, false],
    ],
  ])("when the selected meeting dropped out (%s), no row is selected and Next makes another call", async (_, dropOut, checked) => {
    const { next, rerender } = showWhichCall([started, screening]);
    expect(choices()[0].checked).toBe(true);
    dropOut(rerender);
    expect(choices().map((radio) => radio.checked)).toStrictEqual(checked);
    expect(await next()).toStrictEqual({ company: "Another call", title: "Untitled" });
  });

  it.each<[string, unknown, unknown, string, CallTarget]>([
    ["an object company", { name: "Acme" }, "Panel", " · Panel", { company: "", title: "Panel" }],
    ["a number title", "Acme", 7, "Acme · ", { company: "Acme", title: "" }],
    ["neither as text", null, ["Panel"], " · ", { company: "", title: "" }],
  ])("a meeting with %s is offered with the texts it has, and Next records it so", async (_, companyValue, titleValue, row, call) => {
    const odd = { ...onsite, company: companyValue, title: titleValue } as unknown as Meeting;
    const { next } = showWhichCall([odd]);
    expect(choices()[0].checked).toBe(true);
    const label = document.getElementById(choices()[0].getAttribute("aria-labelledby") ?? "");
    expect(label?.textContent).toBe(`${row}today 14:05`);
    expect(await next()).toStrictEqual({ interviewId: "m-onsite", at: onsite.at, ...call });
  });

  it("Back goes back; neither button is ever disabled", async () => {
    const { user, onBack, onPick } = showWhichCall([]);
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(onBack).toHaveBeenCalledOnce();
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.getAllByRole<HTMLButtonElement>("button").map((button) => button.disabled)).toStrictEqual([false, false]);
  });
});
