import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Job } from "../bridge/types";
import { AfterScreen } from "./AfterScreen";

function recording(fields: Partial<Job> = {}): Job {
  return {
    id: "0b6c5a53-2f6e-4d8e-9a57-3f1d1c2e4a10",
    label: "Acme · Onsite",
    kind: "call",
    createdAt: 1_800_000_000_000,
    state: "processFailed",
    seconds: 42,
    warning: "",
    ...fields,
  };
}

const other = "7d1f0c2a-9b1e-4c55-8f0e-2a6b3c4d5e6f";

function showAfter(job: Job) {
  const actions = { onHome: vi.fn(), onRetry: vi.fn(), onPartial: vi.fn(), onDiscard: vi.fn() };
  const view = render(<AfterScreen job={job} {...actions} />);
  const show = (next: Job) => view.rerender(<AfterScreen job={next} {...actions} />);
  return { ...actions, show };
}

const buttonNames = () => screen.getAllByRole("button").map((button) => button.textContent);
const heading = () => screen.getByRole("heading").textContent;
const kicker = () => screen.getByRole("heading").previousElementSibling?.textContent;

describe("AfterScreen shows where the recording stands", () => {
  it.each([
    [
      "a one-sided result without a failure text",
      { partial: true },
      "Saved on this computer",
      "Only one side transcribed.",
      ["Retry without cleanup", "Save partial transcript", "Delete local recording", "Home"],
    ],
    [
      "a recording not processed yet",
      {},
      "Saved on this computer",
      "Processing was interrupted.",
      ["Retry", "Delete local recording", "Home"],
    ],
    [
      "a failure text of this page, before the one-sided one",
      { partial: true, error: "No remote speech detected. Audio kept on this computer." },
      "Saved on this computer",
      "No remote speech detected. Audio kept on this computer.",
      ["Retry without cleanup", "Save partial transcript", "Delete local recording", "Home"],
    ],
    [
      "waiting for the connection",
      { error: "Waiting for connection. Sync will retry automatically." },
      "Saved on this computer",
      "Waiting for connection. Sync will retry automatically.",
      ["Retry", "Delete local recording", "Home"],
    ],
    ["processing here", { state: "transcribing" }, "Processing on this computer…", null, ["Home"]],
    ["a state of the web application", { state: "uploading" }, "Processing on this computer…", null, ["Home"]],
  ])("%s", (_case, fields, title, failure, buttons) => {
    showAfter(recording(fields));
    expect(heading()).toBe(title);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(failure === null ? null : `!${failure}`);
    expect(buttonNames()).toEqual(buttons);
  });

  it.each([
    [75.4, "Voice note", "01:15 · Voice note"],
    [3725, "Acme · Onsite", "1:02:05 · Acme · Onsite"],
    [0, "Imported audio", "00:00 · Imported audio"],
  ])("a recording of %f s labelled %s has the kicker %s", (seconds, label, text) => {
    showAfter(recording({ seconds, label }));
    expect(kicker()).toBe(text);
  });

  it.each<[string, Partial<Record<keyof Job, unknown>>, string]>([
    ["a warning that is an object", { warning: { text: "x" } }, "00:42 · Acme · Onsite"],
    ["a warning that is a number", { warning: 3 }, "00:42 · Acme · Onsite"],
    ["a length that is no number", { seconds: "long" }, "00:00 · Acme · Onsite"],
    ["a label that is no text", { label: { name: "x" } }, "00:42 · "],
  ])("a record from the web service with %s still shows, without a warning", (_case, fields, text) => {
    showAfter(recording(fields as Partial<Job>));
    expect(kicker()).toBe(text);
    expect(screen.queryByRole("status")).toBeNull();
    expect(buttonNames()).toEqual(["Retry", "Delete local recording", "Home"]);
  });

  it("shows the transcription hint only while this page processes the recording", () => {
    const { show } = showAfter(recording({ state: "transcribing" }));
    expect(screen.getByText("Transcription runs locally.")).toBeTruthy();
    show(recording({ state: "uploading" }));
    expect(screen.queryByText("Transcription runs locally.")).toBeNull();
    show(recording());
    expect(screen.queryByText("Transcription runs locally.")).toBeNull();
  });

  it("puts a warning above the failure, and shows none when the warning is empty", () => {
    const warning = "Recording interrupted. Check both sides before reviewing.";
    const { show } = showAfter(recording({ warning, error: "No speech detected. Audio kept on this computer." }));
    const notices = [...document.querySelectorAll("[role=status], [role=alert]")];
    expect(notices.map((notice) => [notice.getAttribute("role"), notice.textContent])).toEqual([
      ["status", `!${warning}`],
      ["alert", "!No speech detected. Audio kept on this computer."],
    ]);
    show(recording({ warning: "" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("turns to processing with only Home once the retried recording is transcribing", async () => {
    const { onRetry, show } = showAfter(recording({ error: "Workspace unavailable." }));
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
    show(recording({ state: "transcribing" }));
    expect(heading()).toBe("Processing on this computer…");
    expect(screen.getByText("Transcription runs locally.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(buttonNames()).toEqual(["Home"]);
  });

  it.each(["processFailed", "transcribing", "uploading"])("goes home with one click from the state %s", async (state) => {
    const { onHome } = showAfter(recording({ state }));
    await userEvent.click(screen.getByRole("button", { name: "Home" }));
    expect(onHome).toHaveBeenCalledTimes(1);
  });
});

describe("AfterScreen's confirmations", () => {
  it.each([
    ["Delete local recording", "Delete permanently", "danger", "onDiscard"],
    ["Save partial transcript", "Confirm and delete working audio", "secondary", "onPartial"],
  ] as const)("%s is armed by the first click and acts on the second", async (first, armed, kind, action) => {
    const actions = showAfter(recording({ partial: true }));
    await userEvent.click(screen.getByRole("button", { name: first }));
    expect(screen.queryByRole("button", { name: first })).toBeNull();
    expect(screen.getByRole("button", { name: armed }).dataset.kind).toBe(kind);
    expect(actions.onDiscard).not.toHaveBeenCalled();
    expect(actions.onPartial).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: armed }));
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });

  it("arms each confirmation on its own", async () => {
    showAfter(recording({ partial: true }));
    await userEvent.click(screen.getByRole("button", { name: "Delete local recording" }));
    expect(buttonNames()).toEqual(["Retry without cleanup", "Save partial transcript", "Delete permanently", "Home"]);
  });

  it("stays armed while the same recording is shown anew, as after a failed delete or a load", async () => {
    const { show, onDiscard } = showAfter(recording({ partial: true }));
    await userEvent.click(screen.getByRole("button", { name: "Delete local recording" }));
    await userEvent.click(screen.getByRole("button", { name: "Save partial transcript" }));
    show(recording({ partial: true, warning: "Recording interrupted. Check both sides before reviewing." }));
    expect(buttonNames()).toEqual([
      "Retry without cleanup",
      "Confirm and delete working audio",
      "Delete permanently",
      "Home",
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Delete permanently" }));
    expect(onDiscard).toHaveBeenCalledTimes(1);
  });

  it("starts unarmed for another recording shown without leaving the screen, and for the first one again", async () => {
    const { show, onDiscard, onPartial } = showAfter(recording({ partial: true }));
    await userEvent.click(screen.getByRole("button", { name: "Delete local recording" }));
    await userEvent.click(screen.getByRole("button", { name: "Save partial transcript" }));

    show(recording({ id: other, partial: true, label: "Voice note" }));
    const unarmed = ["Retry without cleanup", "Save partial transcript", "Delete local recording", "Home"];
    expect(buttonNames()).toEqual(unarmed);
    expect(screen.getByRole("button", { name: "Delete local recording" }).dataset.kind).toBe("secondary");
    await userEvent.click(screen.getByRole("button", { name: "Delete local recording" }));
    await userEvent.click(screen.getByRole("button", { name: "Save partial transcript" }));
    expect(onDiscard).not.toHaveBeenCalled();
    expect(onPartial).not.toHaveBeenCalled();

    show(recording({ partial: true }));
    expect(buttonNames()).toEqual(unarmed);
  });
});
