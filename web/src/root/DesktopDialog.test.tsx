import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { DialogName } from "./dialogs";
import { DesktopDialog } from "./DesktopDialog";

function show(dialog: DialogName | null, busy: boolean) {
  const handlers = { onImport: vi.fn(), onStopAndQuit: vi.fn(), onSignOut: vi.fn(), onCancel: vi.fn() };
  const view = render(<DesktopDialog dialog={dialog} busy={busy} {...handlers} />);
  return { handlers, view };
}

describe("the confirmation dialogs", () => {
  it.each<[DialogName, string, string, string, string, "onImport" | "onStopAndQuit" | "onSignOut"]>([
    [
      "import",
      "Import audio?",
      "Only import with everyone's permission. Audio stays on this computer. The transcript syncs without speaker labels. Your original file is unchanged.",
      "I have permission · Choose file",
      "primary",
      "onImport",
    ],
    ["quit", "Stop and quit?", "Resume processing from Recent when you reopen the app.", "Stop and quit", "danger", "onStopAndQuit"],
    ["disconnect", "Sign out of PelliMoor?", "Your browser stays signed in.", "Sign out", "danger", "onSignOut"],
  ])("%s: title, text, the action first, then Cancel", (dialog, title, text, action, kind, handler) => {
    const { handlers } = show(dialog, false);
    const box = screen.getByRole("alertdialog", { name: title });
    expect(within(box).getByText(text)).toBeTruthy();
    const buttons = within(box).getAllByRole("button");
    expect(buttons.map((button) => [button.textContent, button.dataset.kind, button.className.includes("h-8")])).toStrictEqual([
      [action, kind, true],
      ["Cancel", "secondary", true],
    ]);
    fireEvent.click(buttons[0]);
    fireEvent.click(buttons[1]);
    const calls = Object.fromEntries(Object.entries(handlers).map(([name, fn]) => [name, fn.mock.calls.length]));
    expect(calls).toStrictEqual({ onImport: 0, onStopAndQuit: 0, onSignOut: 0, [handler]: 1, onCancel: 1 });
  });

  it.each<[DialogName, boolean]>([
    ["import", false],
    ["quit", true],
    ["disconnect", true],
  ])("while busy, %s's action disabled: %s; Cancel never", (dialog, disabled) => {
    show(dialog, true);
    const [action, cancel] = screen.getAllByRole("button") as HTMLButtonElement[];
    expect([action.disabled, cancel.disabled]).toStrictEqual([disabled, false]);
  });

  it("draws nothing when no dialog is open", () => {
    const { view } = show(null, false);
    expect(view.container.innerHTML).toBe("");
  });
});
