import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SignInState } from "../state/screen";
import { SignInScreen } from "./SignInScreen";

const CONNECT = "Connect your meetings and interview retros.";

function notice(): { role: string; icon: string; text: string } | null {
  const box = screen.queryByRole("alert") ?? screen.queryByRole("status");
  if (!box) return null;
  return {
    role: box.getAttribute("role") ?? "",
    icon: box.querySelector("[aria-hidden]")?.textContent ?? "",
    text: box.querySelector("div")?.textContent ?? "",
  };
}

describe("SignInScreen", () => {
  it.each<[string, SignInState, ReturnType<typeof notice>, string, string[]]>([
    ["idle", { name: "signin", status: "idle" }, null, CONNECT, ["Sign in with browser"]],
    ["waiting", { name: "signin", status: "waiting" }, null, "Approve this computer in your browser.", ["Open again", "Cancel"]],
    [
      "failed with a text",
      { name: "signin", status: "failed", error: "Sign-in timed out. Try again." },
      { role: "alert", icon: "!", text: "Sign-in timed out. Try again." },
      CONNECT,
      ["Sign in with browser"],
    ],
    [
      "failed with an empty text",
      { name: "signin", status: "failed", error: "" },
      { role: "alert", icon: "!", text: "Couldn’t sign in." },
      CONNECT,
      ["Sign in with browser"],
    ],
    [
      "disconnected",
      { name: "signin", status: "disconnected" },
      { role: "status", icon: "i", text: "This computer was disconnected." },
      CONNECT,
      ["Sign in with browser"],
    ],
  ])("%s", (_status, state, shownNotice, line, buttons) => {
    const onSignIn = vi.fn();
    const onCancel = vi.fn();
    render(<SignInScreen screen={state} onSignIn={onSignIn} onCancel={onCancel} />);
    expect(notice()).toEqual(shownNotice);
    expect(screen.getByRole("img", { name: "PelliMoor" }).getAttribute("src")).toBe("/brand/pellimoor-dark.svg");
    expect(screen.getByText(line).tagName).toBe("P");
    const shown = screen.getAllByRole("button");
    expect(shown.map((button) => button.textContent)).toEqual(buttons);
    expect(shown.map((button) => button.getAttribute("data-kind"))).toEqual(
      buttons.length === 1 ? ["primary"] : ["secondary", "ghost"],
    );
    expect(shown.some((button) => (button as HTMLButtonElement).disabled)).toBe(false);

    for (const button of shown) fireEvent.click(button);
    expect(onSignIn).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(buttons.includes("Cancel") ? 1 : 0);
  });
});
