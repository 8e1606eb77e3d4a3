import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CallTarget } from "../bridge/types";
import { consentText } from "../studio/call";
import { ConsentScreen } from "./ConsentScreen";
import { SaidNoScreen } from "./SaidNoScreen";
import { wholeText } from "../test/wholeText";

const call: CallTarget = { interviewId: "m-1", company: "Acme", title: "Screening", at: "2026-12-17T13:00:00.000Z" };

function showConsent(starting = false) {
  const handlers = { onAgreed: vi.fn(), onBack: vi.fn(), onSaidNo: vi.fn() };
  const user = userEvent.setup();
  const view = render(<ConsentScreen call={call} starting={starting} {...handlers} />);
  const rerender = (nowStarting: boolean) =>
    view.rerender(<ConsentScreen call={call} starting={nowStarting} {...handlers} />);
  return { ...handlers, user, rerender, unmount: view.unmount };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the consent screen", () => {
  it("asks before recording, under the call's label, with the request to read out", () => {
    showConsent();
    expect(screen.getByRole("heading", { level: 1, name: "Ask before recording" })).toBeTruthy();
    expect(screen.getByText(wholeText("Acme · Screening"))).toBeTruthy();
    const request = screen.getByText(consentText);
    expect(request.classList.contains("select-text")).toBe(true);
    expect(screen.getByText("Audio only, local transcription · Close other audio sources.")).toBeTruthy();
  });

  it.each([
    ["They agreed · Start recording", "onAgreed"],
    ["They said no", "onSaidNo"],
    ["Cancel", "onBack"],
  ] as const)("%s calls %s", async (name, handler) => {
    const shown = showConsent();
    await shown.user.click(button(name));
    for (const other of ["onAgreed", "onSaidNo", "onBack"] as const) {
      expect(shown[other]).toHaveBeenCalledTimes(other === handler ? 1 : 0);
    }
  });

  it("copies exactly the request and then reads Copied while the screen stays", async () => {
    const shown = showConsent();
    await shown.user.click(button("Copy"));
    expect(await navigator.clipboard.readText()).toBe(consentText);
    expect(button("Copied")).toBeTruthy();
    shown.rerender(true);
    shown.rerender(false);
    expect(button("Copied").disabled).toBe(false);
  });

  it("reads Copy again when the screen is entered anew", async () => {
    const first = showConsent();
    await first.user.click(button("Copy"));
    first.unmount();
    showConsent();
    expect(button("Copy")).toBeTruthy();
  });

  it("keeps reading Copy, and shows nothing, when the clipboard refuses", async () => {
    const shown = showConsent();
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new Error("Write permission denied."));
    await shown.user.click(button("Copy"));
    expect(button("Copy")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText(/denied/)).toBeNull();
  });

  it("while starting reads Starting…, holds the choices back, and still copies", async () => {
    const shown = showConsent(true);
    expect(button("Starting…").disabled).toBe(true);
    expect(button("They said no").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    await shown.user.click(button("They said no")).catch(() => {});
    await shown.user.click(button("Cancel")).catch(() => {});
    expect(shown.onSaidNo).not.toHaveBeenCalled();
    expect(shown.onBack).not.toHaveBeenCalled();
    await shown.user.click(button("Copy"));
    expect(button("Copied")).toBeTruthy();
  });

  it("after a failed start offers the three choices again", () => {
    const shown = showConsent(true);
    shown.rerender(false);
    expect(
      ["They agreed · Start recording", "They said no", "Cancel"].map((name) => button(name).disabled),
    ).toStrictEqual([false, false, false]);
  });
});

describe("the said-no screen", () => {
  it("says nothing was recorded and offers a voice note or the way home", async () => {
    const onNote = vi.fn();
    const onHome = vi.fn();
    const user = userEvent.setup();
    render(<SaidNoScreen onNote={onNote} onHome={onHome} />);
    expect(screen.getByRole("heading", { level: 1, name: "Not recorded" })).toBeTruthy();
    await user.click(button("Voice note"));
    expect(onNote).toHaveBeenCalledOnce();
    await user.click(button("Home"));
    expect(onHome).toHaveBeenCalledOnce();
  });
});
