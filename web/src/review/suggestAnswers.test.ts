import { describe, expect, it } from "vitest";
import { suggestAnswers, type SuggestionSource } from "./suggestAnswers";

function source(lines: string[], extra: Partial<SuggestionSource> = {}): SuggestionSource {
  return { transcript: lines.join("\n"), marks: [], dualTrack: true, kind: "call", warning: "", ...extra };
}

const words = (count: number, word = "word") => Array.from({ length: count }, () => word).join(" ");

const shortMine = ["[3s] Me: Thanks for having me.", "[20s] Me: That sounds good."];
const plainCall = "[1s] Call: Tell me about yourself.";
const numberLine = "[12s] Me: We cut page load by 40% last year.";
const numberQuote = "[12s] Me: “We cut page load by 40% last year.”";
const workplaceLine = "[30s] Call: On this team we have a weekly planning meeting.";
const contributionLine = "[15s] Me: I built the billing service from scratch.";
const contributionQuote = "[15s] Me: “I built the billing service from scratch.”";

describe("when there are no suggestions", () => {
  const rich = [plainCall, numberLine, workplaceLine, contributionLine];
  it.each<[string, SuggestionSource]>([
    ["a voice note", source(rich, { kind: "note" })],
    ["a call recorded with a warning", source(rich, { warning: "Recording interrupted. Check both sides before reviewing." })],
    ["a document without dualTrack", source(rich, { dualTrack: undefined })],
    ["a one-sided document", source(rich, { dualTrack: false })],
    ["only Me lines", source([numberLine, contributionLine])],
    ["only Call lines", source([plainCall, workplaceLine])],
    ["lines ending in a carriage return", source(rich.map((line) => line + "\r"))],
    ["speakers in another case", source(["[1s] call: we have on-call", "[2s] me: I built 3 users"])],
    ["lines whose text is only white space", source(["[1s] Call:   ", "[2s] Me: \t ", numberLine.replace("[12s] Me", "[12s] Them")])],
    ["no evidence, no workplace line and short answers", source([plainCall, ...shortMine])],
    ["a longest answer of 64 words", source([plainCall, `[5s] Me: ${words(64)}`])],
  ])("%s", (_, document) => {
    expect(suggestAnswers(document)).toBeNull();
  });
});

describe("the rules", () => {
  it.each<[string, string[], ReturnType<typeof suggestAnswers>]>([
    [
      "a number on my side, short answers and no workplace line",
      [plainCall, ...shortMine, numberLine],
      {
        worked: "I gave a concrete number. " + numberQuote,
        improve: "",
        fit: "",
        practice: "Explain the baseline and how I measured the result.",
      },
    ],
    [
      "only a workplace line on the call side",
      [plainCall, ...shortMine, workplaceLine],
      {
        worked: "",
        improve: "",
        fit: "[30s] Call: “On this team we have a weekly planning meeting.”",
        practice: "Ask for a recent example of how the team works.",
      },
    ],
    [
      "a contribution and no number",
      [plainCall, ...shortMine, contributionLine],
      {
        worked: "I described my contribution. " + contributionQuote,
        improve: "Did I explain the outcome of this work? " + contributionQuote,
        fit: "",
        practice: "Close my project example with the result and how we measured it.",
      },
    ],
    [
      "a number before a contribution: the number is the evidence",
      [plainCall, contributionLine, numberLine],
      {
        worked: "I gave a concrete number. " + numberQuote,
        improve: "",
        fit: "",
        practice: "Explain the baseline and how I measured the result.",
      },
    ],
    [
      "a contribution with a long answer of 65 words",
      [plainCall, contributionLine, `[40s] Me: ${words(65)}`],
      {
        worked: "I described my contribution. " + contributionQuote,
        improve: `Could I lead with the main point here? [40s] Me: “${words(65).slice(0, 220)}…”`,
        fit: "",
        practice: "Start with a one-sentence answer, then explain the details.",
      },
    ],
    [
      "two longest answers of equal length: the earlier one",
      [plainCall, `[7s] Me: ${words(70, "aaaa")}`, `[9s] Me: ${words(70, "bbbb")}`],
      {
        worked: "",
        improve: `Could I lead with the main point here? [7s] Me: “${words(70, "aaaa").slice(0, 220)}…”`,
        fit: "",
        practice: "Start with a one-sentence answer, then explain the details.",
      },
    ],
    [
      "the first match on each side, leading zeros dropped, text trimmed",
      [
        "[0031s] Call:   Our team does code review daily.  ",
        workplaceLine,
        "[008s] Me:  It took 2.5 hours to deploy. ",
        numberLine,
      ],
      {
        worked: "I gave a concrete number. [8s] Me: “It took 2.5 hours to deploy.”",
        improve: "",
        fit: "[31s] Call: “Our team does code review daily.”",
        practice: "Explain the baseline and how I measured the result.",
      },
    ],
  ])("%s", (_, lines, expected) => {
    expect(suggestAnswers(source(lines))).toStrictEqual(expected);
  });
});

describe("the expressions", () => {
  it.each<[string, boolean]>([
    ["We served 10000 users a day", true],
    ["Latency fell to 250ms", true],
    ["About 3.5 seconds faster", true],
    ["It dropped by 12 %", true],
    ["One hour, then 2 HOURS", true],
    ["We had 5 msgs a second", false],
    ["Version 2.0 shipped", false],
    ["We hired 3 usersupport people", false],
  ])("number on my side: %s → %s", (text, found) => {
    const worked = suggestAnswers(source([plainCall, `[4s] Me: ${text}`]))?.worked ?? "";
    expect(worked.startsWith("I gave a concrete number.")).toBe(found);
  });

  it.each<[string, boolean]>([
    ["Everyone is on-call once a month", true],
    ["We are ON CALL a lot", true],
    ["We do oncall rarely", false],
    ["We deploy on Fridays", true],
    ["Mentoring matters here", true],
    ["We value pair programming", true],
    ["Remote working is fine", false],
    ["Do you like our teams?", false],
  ])("workplace line on the call side: %s → %s", (text, found) => {
    const fit = suggestAnswers(source([`[2s] Call: ${text}`, ...shortMine]))?.fit ?? "";
    expect(fit).toBe(found ? `[2s] Call: “${text}”` : "");
  });

  it.each<[string, boolean]>([
    ["I led the migration", true],
    ["My role was tech lead", true],
    ["i CHOSE Postgres", true],
    ["I builder of things", false],
    ["Hi used cars", false],
  ])("contribution on my side: %s → %s", (text, found) => {
    const worked = suggestAnswers(source([plainCall, `[6s] Me: ${text}`]))?.worked ?? "";
    expect(worked.startsWith("I described my contribution.")).toBe(found);
  });
});

describe("quotes cut after 220 UTF-16 code units", () => {
  const number = "40% ";
  it.each<[string, string, string]>([
    ["220 units: whole", number + "a".repeat(216), number + "a".repeat(216)],
    ["221 units: 220 and an ellipsis", number + "a".repeat(217), number + "a".repeat(216) + "…"],
    ["a pair across the cut stays whole or goes", number + "a".repeat(215) + "😀b", number + "a".repeat(215) + "…"],
    ["a pair just before the cut stays", number + "a".repeat(214) + "😀b", number + "a".repeat(214) + "😀…"],
  ])("%s", (_, text, quoted) => {
    expect(suggestAnswers(source([plainCall, `[1s] Me: ${text}`]))?.worked).toBe(
      `I gave a concrete number. [1s] Me: “${quoted}”`,
    );
  });
});
