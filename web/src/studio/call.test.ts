import { describe, expect, it } from "vitest";
import type { Meeting } from "../bridge/types";
import { anotherCall, callFromMeeting, callKicker, callLabel, consentHost, consentText } from "./call";

describe("the call helpers", () => {
  const meeting: Meeting = {
    id: "m-1",
    company: "Ärzte Ohne Grenzen",
    title: "Final Round",
    at: "2026-12-17T13:00:00.000Z",
    actions: [],
  };

  it("makes a meeting's call with its id as the interview", () => {
    expect(callFromMeeting(meeting)).toStrictEqual({
      interviewId: "m-1",
      company: "Ärzte Ohne Grenzen",
      title: "Final Round",
      at: "2026-12-17T13:00:00.000Z",
    });
  });

  it.each<[string, unknown, unknown, string]>([
    ["a company that is no text", 42, "Final Round", " · final round"],
    ["a title that is no text", "Acme", { text: "x" }, "acme · "],
    ["neither", undefined, null, " · "],
  ])("counts %s as empty, so its label and kicker can be drawn", (_, company, title, kicker) => {
    const call = callFromMeeting({ ...meeting, company, title } as unknown as Meeting);
    expect(typeof call.company).toBe("string");
    expect(typeof call.title).toBe("string");
    expect(callKicker(call)).toBe(kicker);
  });

  it("labels a call by company and title, and lower-cases the kicker", () => {
    const call = callFromMeeting(meeting);
    expect(callLabel(call)).toBe("Ärzte Ohne Grenzen · Final Round");
    expect(callKicker(call)).toBe("ärzte ohne grenzen · final round");
  });

  it("lower-cases the kicker without regard to a locale", () => {
    expect(callKicker({ company: "İSTANBUL", title: "IT" })).toBe("i̇stanbul · it");
  });

  it.each([
    ["an empty field", "", { company: "Another call", title: "Untitled" }],
    ["blanks only", "  \t ", { company: "Another call", title: "Untitled" }],
    ["a company with blanks around it", "  Acme Ltd ", { company: "Acme Ltd", title: "Call" }],
  ])("another call from %s", (_, field, call) => {
    expect(anotherCall(field)).toStrictEqual(call);
  });
});

describe("the consent request", () => {
  it("names the notice page on the configured host, without scheme", () => {
    expect(consentHost).toMatch(/^[A-Za-z0-9.-]+(:\d+)?$/);
    expect(consentText).toBe(
      "May I record our audio for a private interview review? Pellimoor captures my microphone and computer " +
        "audio, transcribes it on my computer, deletes the audio after transcription and keeps the transcript in " +
        `my Pellimoor account. More: ${consentHost}/interviewers. If you prefer, I’ll take notes afterwards.`,
    );
  });
});
