import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";
import { accountMenuPoint, displayName, initials } from "./account";
import { Button } from "./Button";
import { classNames } from "./classNames";
import { levelPercent, LevelMeter } from "./LevelMeter";
import { Modal } from "./Modal";
import { Notice } from "./Notice";

describe("the account as the layout shows it", () => {
  it.each([
    ["a blank name falls back to the username", { name: "   ", username: "ann" }, "ann", "A"],
    ["three words give two initials", { name: "Ann Lee Smith" }, "Ann Lee Smith", "AL"],
    ["one word gives one", { name: "ann" }, "ann", "A"],
    ["an emoji is one whole initial", { name: "😀 smile" }, "😀 smile", "😀S"],
    ["the email last", { email: "ann@example.com" }, "ann@example.com", "A"],
    ["nothing at all", {}, undefined, undefined],
  ])("%s", (_name, account, name, letters) => {
    expect(displayName(account)).toBe(name);
    expect(initials(displayName(account))).toBe(letters);
  });

  it.each([
    [100, 8],
    [400, 165],
  ])("a button whose right edge is at %i px opens the menu at x = %i", (right, x) => {
    expect(accountMenuPoint({ right, bottom: 40 })).toEqual({ x, y: 44 });
  });
});

describe("components", () => {
  it("classNames keeps the parts that are set", () => {
    expect(classNames("a", false, "", undefined, null, "b")).toBe("a b");
  });

  it.each([
    [-1, 0],
    [0, 0],
    [0.004, 0],
    [0.456, 46],
    [1, 100],
    [1.7, 100],
  ])("a level of %f draws %i percent", (value, percent) => {
    expect(levelPercent(value)).toBe(percent);
    render(<LevelMeter label="You" value={value} />);
    expect(screen.getByRole("meter", { name: "You" }).getAttribute("value")).toBe(String(percent));
  });

  it.each([
    ["error", "alert"],
    ["warn", "status"],
    ["info", "status"],
  ] as const)("a %s notice has the role %s", (tone, role) => {
    render(<Notice tone={tone} icon="!">Something</Notice>);
    expect(screen.getByRole(role).textContent).toBe("!Something");
  });

  it("a disabled button carries its kind and ignores clicks", async () => {
    const click = vi.fn();
    render(
      <Button kind="danger" disabled onClick={click}>
        Delete
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Delete" });
    expect(button.dataset.kind).toBe("danger");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.className).toContain("disabled:opacity-45");
    await userEvent.click(button).catch(() => {});
    expect(click).not.toHaveBeenCalled();
  });

  it("a modal without text shows no hint line and is named by its title", () => {
    render(<Modal title="Quit PelliMoor?" actions={<Button>Quit</Button>} />);
    const dialog = screen.getByRole("alertdialog", { name: "Quit PelliMoor?" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.querySelectorAll("p")).toHaveLength(1);
    expect(within(dialog).getByRole("button", { name: "Quit" })).toBeTruthy();
  });
});

describe("CompanionLayout", () => {
  async function layout(desktop: boolean) {
    await installDesktop(desktop ? new FakeDesktop() : null);
    return (await import("./CompanionLayout")).CompanionLayout;
  }

  it("draws the wordmark and the account button with its label and pop-up point", async () => {
    const CompanionLayout = await layout(true);
    const onAccount = vi.fn();
    const { container } = render(
      <CompanionLayout screen="which" account={{ name: "Ann Lee" }} onAccount={onAccount}>
        <p>Body</p>
      </CompanionLayout>,
    );
    const root = container.firstElementChild as HTMLElement;
    expect(root.className).toBe("companion full");
    expect(root.dataset.screen).toBe("which");
    expect(screen.getByRole("img", { name: "PelliMoor" }).getAttribute("src")).toBe("/brand/pellimoor-dark.svg");
    const button = screen.getByRole("button", { name: "Account for Ann Lee" });
    expect(button.getAttribute("aria-haspopup")).toBe("menu");
    // "Account for " is said, not shown.
    expect(button.textContent).toBe("ALAccount for Ann Lee");
    expect(button.querySelector(".sr-only")?.textContent).toBe("Account for ");
    button.getBoundingClientRect = () => ({ right: 400, bottom: 46 }) as DOMRect;
    await userEvent.click(button);
    expect(onAccount).toHaveBeenCalledWith(165, 50);
  });

  it("without an account shows the person icon and the text Account", async () => {
    const CompanionLayout = await layout(true);
    render(<CompanionLayout screen="which" account={null} onAccount={() => {}} />);
    const button = screen.getByRole("button", { name: "Account" });
    expect(button.textContent).toBe("Account");
    expect(button.querySelector(".avatar svg")).not.toBeNull();
  });

  it("with an account but no handler draws no account button; bare draws no toolbar", async () => {
    const CompanionLayout = await layout(true);
    const { rerender, container } = render(<CompanionLayout screen="which" account={{ name: "Ann" }} />);
    expect(screen.getByRole("img", { name: "PelliMoor" })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    rerender(<CompanionLayout screen="loading" bare account={{ name: "Ann" }} onAccount={() => {}} />);
    expect(container.querySelector(".toolbar")).toBeNull();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("carries the class preview only outside the program", async () => {
    const Preview = await layout(false);
    const { container } = render(<Preview screen="signin" bare />);
    expect((container.firstElementChild as HTMLElement).className).toBe("companion full preview");
  });
});
