import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Answer } from "../test/fakeDesktop";
import {
  HeldAnswers,
  job,
  loadRoot,
  pass,
  RECORDING_A,
  renderRoot,
  settle,
  useFakeClock,
  workspace,
} from "../test/rootFixture";

let held: HeldAnswers;

beforeAll(async () => {
  // The first load transforms the whole page; on a busy machine that alone
  // could take a case's time, so it happens once up front.
  await loadRoot(null);
}, 120_000);

beforeEach(() => {
  useFakeClock();
  held = new HeldAnswers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** The screen shown: the companion screen's name, or "studio". */
function shownScreen(): string | null {
  if (document.querySelector(".studio")) return "studio";
  return document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;
}

/** The text of the error notice, without its icon. */
const alertText = () => screen.queryByRole("alert")?.querySelector("div")?.textContent ?? null;

async function focusWindow() {
  fireEvent.focus(window);
  await settle();
}

/** The recording rows of the Meetings page, by label. */
function listedLabels(): string[] {
  return [...document.querySelectorAll(".list .item .grow")].map((row) => row.firstChild?.textContent ?? "");
}

describe("AppRoot start-up", () => {
  it("outside the program shows the failed sign-in and calls nothing", async () => {
    const AppRoot = await loadRoot(null);
    const { render } = await import("@testing-library/react");
    render(<AppRoot />);
    await settle();
    expect(shownScreen()).toBe("signin");
    expect(alertText()).toBe("Open the installed desktop app to connect.");
    expect(screen.getByRole("button", { name: "Sign in with browser" })).toBeTruthy();
  });

  it.each<[string, Answer, string, string | null]>([
    ["a stored token", true, "studio", null],
    ["no token", false, "signin", null],
    ["a failed check", { fail: "Keyring unavailable" }, "signin", "Keyring unavailable"],
  ])("with %s", async (_case, signedIn, shown, alert) => {
    const { fake } = await renderRoot({ signed_in: signedIn, load_workspace: workspace() });
    expect(shownScreen()).toBe(shown);
    expect(alertText()).toBe(alert);
    expect(fake.argsOf("load_workspace")).toHaveLength(shown === "studio" ? 1 : 0);
  });
});

describe("AppRoot workspace loads", () => {
  it("load at once, every 30 s and on focus, skipping a load asked while one waits", async () => {
    const { fake } = await renderRoot({ load_workspace: held.hold("load_workspace") });
    const loads = () => fake.argsOf("load_workspace").length;
    expect(loads()).toBe(1);
    await pass(30_000);
    await focusWindow();
    expect(loads()).toBe(1);
    held.next("load_workspace").resolve(workspace());
    await settle();
    await pass(29_999);
    expect(loads()).toBe(1);
    await pass(1);
    expect(loads()).toBe(2);
    held.next("load_workspace").resolve(workspace());
    await settle();
    await focusWindow();
    expect(loads()).toBe(3);
  });

  it("a recording the web service lists as transcribing is shown but holds up neither loads nor actions", async () => {
    const { fake } = await renderRoot({
      load_workspace: workspace({ jobs: [job(RECORDING_A, { state: "transcribing", label: "Elsewhere" })] }),
    });
    expect(listedLabels()).toEqual(["Elsewhere"]);
    expect(screen.getByText("Processing")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Record call" }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole("button", { name: "Voice note" }) as HTMLButtonElement).disabled).toBe(false);
    await pass(30_000);
    await focusWindow();
    expect(fake.argsOf("load_workspace")).toHaveLength(3);
  });
});
