import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Account } from "../bridge/types";
import { deviceAnswer, job, openedUrls, renderStudio, studioProps, warmStudio, warmUpMs, workspace } from "../test/studioFixture";
import type { PageName } from "./pages";

afterEach(() => {
  vi.restoreAllMocks();
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function sidebar(): HTMLElement | null {
  return document.querySelector("aside");
}

function personButton(): HTMLElement {
  return document.querySelector("aside button.person") as HTMLElement;
}

beforeAll(warmStudio, warmUpMs);

describe("the sidebar", () => {
  it("lists the pages with their icons, marks the current one and navigates", async () => {
    const { props } = await renderStudio({ page: "Companies" });
    const { pageIcons } = await import("./pages");
    const { iconPaths } = await import("../components/iconPaths");
    const buttons = within(sidebar() as HTMLElement).getAllByRole("button");
    expect(buttons.map((button) => button.textContent)).toStrictEqual([
      "Meetings",
      "Companies",
      "Playbook",
      "Settings",
      "AAccount",
    ]);
    for (const name of ["Meetings", "Companies", "Playbook", "Settings"] as PageName[]) {
      const button = within(sidebar() as HTMLElement).getByRole("button", { name });
      expect(button.querySelector("path")?.getAttribute("d")).toBe(iconPaths[pageIcons[name]]);
      const current = name === "Companies";
      expect(button.classList.contains("active")).toBe(current);
      expect(button.getAttribute("aria-current")).toBe(current ? "page" : null);
    }
    fireEvent.click(within(sidebar() as HTMLElement).getByRole("button", { name: "Playbook" }));
    fireEvent.click(within(sidebar() as HTMLElement).getByRole("button", { name: "Settings" }));
    expect(vi.mocked(props.navigate).mock.calls).toStrictEqual([["Playbook"], ["Settings"]]);
    expect(screen.getByRole("img", { name: "PelliMoor" }).getAttribute("src")).toBe("/brand/pellimoor-dark.svg");
  });

  it.each<[string, Account | null, string, string, string | null]>([
    ["a full account", { name: "Ann Lee Smith", username: "ann", email: "ann@example.com" }, "Ann Lee Smith", "AL", "@ann"],
    ["only an e-mail address", { email: "bob@example.com" }, "bob@example.com", "B", null],
    ["only a username", { username: "carol" }, "carol", "C", "@carol"],
    ["empty fields", { name: "", username: "", email: "" }, "Account", "A", null],
    ["no account", null, "Account", "A", null],
    ["a name beginning with white space", { name: " ann lee" }, " ann lee", "A", null],
    ["a name of one word", { name: "dora" }, "dora", "D", null],
    ["a name led by an emoji", { name: "😀 smile" }, "😀 smile", "😀S", null],
  ])("the account button for %s", async (_, account, name, letters, username) => {
    await renderStudio({ account });
    const button = personButton();
    expect(button.getAttribute("aria-haspopup")).toBe("menu");
    expect(button.querySelector(".avatar")?.textContent).toBe(letters);
    const small = button.querySelector("small");
    expect(small?.textContent ?? null).toBe(username);
    expect(button.querySelector(".grow")?.firstChild?.textContent).toBe(name);
  });

  it("opens the account menu at the button's left and top edges", async () => {
    const { props } = await renderStudio({ account: { name: "Ann" } });
    personButton().getBoundingClientRect = () => ({ left: 14, top: 652, right: 198, bottom: 712 }) as DOMRect;
    fireEvent.click(personButton());
    expect(props.onAccount).toHaveBeenCalledExactlyOnceWith(14, 652);
  });

  it("hides and shows with the bar's toggle, and stays hidden across pages but not a new layout", async () => {
    const { rerender, view, StudioLayout } = await renderStudio();
    const toggle = () => fireEvent.click(screen.getByRole("button", { name: "Toggle sidebar" }));
    toggle();
    expect(sidebar()).toBeNull();
    rerender({ page: "Playbook" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Playbook");
    expect(sidebar()).toBeNull();
    rerender({ page: "Meetings", job: job("r1") });
    expect(sidebar()).toBeNull();
    toggle();
    expect(sidebar()).not.toBeNull();
    toggle();
    // Leaving the studio for a compact screen and coming back makes a new layout.
    view.unmount();
    const again = await import("@testing-library/react").then(({ render }) =>
      render(<StudioLayout {...studioProps()} />),
    );
    expect(again.container.querySelector("aside")).not.toBeNull();
    await flush();
  });
});

describe("the top bar", () => {
  it.each<[string, unknown, string]>([
    ["the default input's name", deviceAnswer("Studio Mic"), "Studio Mic: open audio settings"],
    ["an empty input", deviceAnswer(""), "Audio settings"],
    ["a failed read", { fail: "No sound server." }, "Audio settings"],
    ["an answer that is not JSON", "not json", "Audio settings"],
  ])("the input shortcut shows %s and leads to Settings", async (_, answer, text) => {
    const { props, fake } = await renderStudio({}, { input_status: answer });
    await flush();
    expect(fake.argsOf("input_status")).toStrictEqual([{ test: false }]);
    const bar = document.querySelector(".bar") as HTMLElement;
    const shortcut = within(bar).getByRole("button", { name: text });
    fireEvent.click(shortcut);
    expect(props.navigate).toHaveBeenCalledExactlyOnceWith("Settings");
  });

  it("reads the device status again at every window focus, and not after the layout is gone", async () => {
    let input = "Studio Mic";
    const { fake, view } = await renderStudio({}, { input_status: () => deviceAnswer(input) });
    await flush();
    input = "USB Headset";
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await flush();
    expect(screen.getByRole("button", { name: "USB Headset: open audio settings" }).textContent).toBe("USB Headset");
    expect(fake.argsOf("input_status")).toHaveLength(2);
    view.unmount();
    window.dispatchEvent(new Event("focus"));
    expect(fake.argsOf("input_status")).toHaveLength(2);
  });

  it("titles the page, or offers the way back while a review is open", async () => {
    const { props, rerender } = await renderStudio({ page: "Companies" });
    const bar = () => document.querySelector(".bar") as HTMLElement;
    expect(within(bar()).getByText("Companies").tagName).toBe("SPAN");
    rerender({ page: "Meetings", job: job("r1", { label: "Acme · Final round" }) });
    expect(within(bar()).queryByText("Companies")).toBeNull();
    fireEvent.click(within(bar()).getByRole("button", { name: "Meetings" }));
    expect(props.navigate).toHaveBeenCalledExactlyOnceWith("Meetings");
    await flush();
  });

  it.each([false, true])("Voice note calls note unless busy (busy: %s)", async (busy) => {
    const { props } = await renderStudio({ busy });
    const button = screen.getByRole("button", { name: "Voice note" }) as HTMLButtonElement;
    expect(button.disabled).toBe(busy);
    fireEvent.click(button);
    expect(vi.mocked(props.note).mock.calls.length).toBe(busy ? 0 : 1);
    await flush();
  });
});

describe("the content", () => {
  it.each<[string, boolean, string, string[]]>([
    ["online without an error", true, "", []],
    ["offline", false, "", ["status:!Offline. Recordings stay on this computer until you reconnect."]],
    ["with an error", true, "Couldn’t open the account menu.", ["alert:!Couldn’t open the account menu."]],
    [
      "offline with an error",
      false,
      "Boom",
      ["status:!Offline. Recordings stay on this computer until you reconnect.", "alert:!Boom"],
    ],
  ])("notices %s", async (_, online, error, notices) => {
    await renderStudio({ online, error });
    const content = document.querySelector(".content") as HTMLElement;
    const shown = Array.from(content.querySelectorAll<HTMLElement>("[role=status], [role=alert]"))
      .map((notice) => `${notice.getAttribute("role")}:${notice.textContent}`);
    expect(shown).toStrictEqual(notices);
    await flush();
  });

  it.each<[string, PageName, boolean, string, string]>([
    ["the Meetings page", "Meetings", false, "Meetings", "home"],
    ["the Companies page", "Companies", false, "Companies", "home"],
    ["the Playbook page", "Playbook", false, "Playbook", "home"],
    ["the settings", "Settings", false, "Settings", "home"],
    ["the review over any page", "Settings", true, "Acme · Final round", "after"],
  ])("shows %s", async (_, page, review, heading, screenName) => {
    const { view } = await renderStudio({ page, job: review ? job("r1", { label: "Acme · Final round" }) : undefined });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
    // The outer element names the screen, as the companion layout's does.
    const outer = view.container.firstElementChild as HTMLElement;
    expect([outer.className, outer.dataset.screen]).toStrictEqual(["studio", screenName]);
    await flush();
  });

  it("starts a page afresh when the page or the open recording changes", async () => {
    const { rerender } = await renderStudio({ upcoming: [], data: workspace() });
    const main = () => document.querySelector("main") as HTMLElement;
    const first = main();
    rerender({ online: false });
    expect(main()).toBe(first);
    rerender({ page: "Companies" });
    const second = main();
    expect(second).not.toBe(first);
    rerender({ job: job("r1") });
    const third = main();
    expect(third).not.toBe(second);
    rerender({ job: job("r1", { state: "ready", reviewed: true }) });
    expect(main()).toBe(third);
    rerender({ job: job("r2") });
    expect(main()).not.toBe(third);
    await flush();
  });
});

describe("links into the web application", () => {
  it.each<[string, PageName, string, string]>([
    ["New meeting", "Meetings", "New meeting", "/app/meetings/new"],
    ["Prepare", "Meetings", "Prepare ↗", "/app/meetings/m-17"],
    ["All meetings", "Meetings", "All meetings ↗", "/app/meetings"],
    ["Add company", "Companies", "Add company", "/app/companies#add"],
    ["a company row", "Companies", "Initech", "/app/companies/c-2"],
    ["Manage companies", "Companies", "Manage companies ↗", "/app/companies"],
    ["View progress", "Playbook", "View progress ↗", "/app/playbook"],
  ])("%s opens its page", async (_, page, name, path) => {
    const data = workspace({ directory: [{ id: "c-1", name: "Acme" }, { id: "c-2", name: "Initech" }], practice: [] });
    const upcoming = [{ id: "m-17", at: new Date(Date.now() + 3_600_000).toISOString(), company: "Acme", title: "Intro", actions: [] }];
    const { fake } = await renderStudio({ page, data, upcoming });
    await userEvent.click(screen.getByRole("button", { name }));
    await flush();
    expect(openedUrls(fake)).toStrictEqual([`https://app.example.com${path}`]);
  });

  it.each<[string, string]>([
    ["a/b?c#d", "a%2Fb%3Fc%23d"],
    ["../settings", "..%2Fsettings"],
    ["mtg 1", "mtg%201"],
  ])("an id %s stays one path segment", async (id, segment) => {
    const upcoming = [{ id, at: new Date(Date.now() + 3_600_000).toISOString(), company: "Acme", title: "Intro", actions: [] }];
    const data = workspace({ directory: [{ id, name: "Acme Corp" }] });
    const { fake, rerender } = await renderStudio({ upcoming, data });
    await userEvent.click(screen.getByRole("button", { name: "Prepare ↗" }));
    rerender({ page: "Companies" });
    await userEvent.click(screen.getByRole("button", { name: "Acme Corp" }));
    await flush();
    expect(openedUrls(fake)).toStrictEqual([
      `https://app.example.com/app/meetings/${segment}`,
      `https://app.example.com/app/companies/${segment}`,
    ]);
  });

  it("a failed opening shows nothing", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      await renderStudio({}, { "opener|open_url": { fail: "No browser." } });
      await userEvent.click(screen.getByRole("button", { name: "All meetings ↗" }));
      await flush();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.queryByText("No browser.")).toBeNull();
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
