import { afterEach, describe, expect, it } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";
import type { CallTarget, Job } from "./types";

const meeting: CallTarget = { interviewId: "m-7", company: "Acme", title: "Onsite", at: "2026-12-17T10:00:00Z" };

async function startedJob(kind: "call" | "note", call?: CallTarget, prefs: Record<string, string> = {}) {
  for (const [key, value] of Object.entries(prefs)) localStorage.setItem(`pm.${key}`, value);
  const fake = new FakeDesktop({ start_recording: null });
  await installDesktop(fake);
  const { workspaceApi } = await import("./workspaceApi");
  await workspaceApi.start(kind, call);
  const [args] = fake.argsOf("start_recording") as Array<{ job: Job; consent: boolean }>;
  return args;
}

afterEach(() => localStorage.clear());

describe("the job record that starts a recording", () => {
  it.each([
    ["a meeting's call", "call", meeting, {}, { label: "Acme · Onsite", meetingId: "m-7", microphone: "", echoCleanup: false }, true],
    ["another call without a company", "call", { company: "Another call", title: "Untitled" }, {}, { label: "Another call · Untitled", microphone: "", echoCleanup: false }, true],
    ["another call with a company", "call", { company: "Globex", title: "Call" }, { callInput: "alsa_input.usb", echoCleanup: "true" }, { label: "Globex · Call", microphone: "alsa_input.usb", echoCleanup: true }, true],
    ["a call with echo clean-up stored as another text", "call", meeting, { echoCleanup: "yes" }, { echoCleanup: false, meetingId: "m-7" }, true],
    ["a voice note from the menu", "note", undefined, { callInput: "x", echoCleanup: "true" }, { label: "Voice note", microphone: "", echoCleanup: false }, false],
    ["a voice note after a refused meeting", "note", meeting, {}, { label: "Voice note · Acme", meetingId: "m-7", microphone: "" }, false],
  ] as const)("%s", async (_name, kind, call, prefs, expected, consent) => {
    const before = Date.now();
    const args = await startedJob(kind, call as CallTarget | undefined, prefs);
    expect(args.consent).toBe(consent);
    expect(args.job).toMatchObject({ ...expected, kind, locale: "en-US", seconds: 0, marks: [], warning: "", state: "processFailed" });
    expect(args.job.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(args.job.createdAt).toBeGreaterThanOrEqual(before);
    if (!("meetingId" in expected)) expect(args.job).not.toHaveProperty("meetingId");
  });

  it("takes the stored speech locale and makes a new id each time", async () => {
    const first = await startedJob("note", undefined, { locale: "fr-FR" });
    const second = await startedJob("note");
    expect(first.job.locale).toBe("fr-FR");
    expect(first.job.id).not.toBe(second.job.id);
  });
});
