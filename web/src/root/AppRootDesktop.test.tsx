import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeDesktop } from "../test/fakeDesktop";
import { job, NOW, pass, RECORDING_A, RECORDING_B, RECORDING_C, renderRoot, rootCases, settle, workspace } from "../test/rootFixture";
import { wholeText } from "../test/wholeText";

// The root as the program drives it: window mode, tray feed, menu items,
// quit requests, the confirmation dialogs and the account menu.

const held = rootCases();

const meeting = { id: "m-1", company: "Acme", title: "Panel", at: new Date(NOW + 3_600_000).toISOString(), actions: [] };
const stoppedCall = job(RECORDING_B, { state: "processFailed", createdAt: NOW, label: "Acme · Panel", syncQueued: true });

/** The tray states sent so far. */
function trays(fake: FakeDesktop): Record<string, unknown>[] {
  return fake.argsOf("set_tray").map((args) => (args as { state: Record<string, unknown> }).state);
}

const lastTray = (fake: FakeDesktop) => trays(fake).at(-1);

async function menu(fake: FakeDesktop, id: string) {
  fake.emit("menu", id);
  await settle();
}

function dialogTitle(): string | null {
  const box = screen.queryByRole("alertdialog");
  return box ? (box.querySelector("p")?.textContent ?? "") : null;
}

function shownScreen(): string | null {
  if (document.querySelector(".studio")) return "studio";
  return document.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;
}

async function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

/** Signed in with one ready recording and one meeting; a call of that meeting on its recording screen. */
async function recordingCall(answers: Record<string, unknown> = {}) {
  const rendered = await renderRoot({
    load_workspace: workspace({ jobs: [job(RECORDING_A)], upcoming: [meeting] }),
    start_recording: null,
    stop_recording: stoppedCall,
    pause_capture: null,
    ...answers,
  });
  await click("Record call");
  await click("They agreed · Start recording");
  expect(shownScreen()).toBe("recording");
  return rendered;
}

describe("the root at start and after sign-in", () => {
  it("asks for a compact window, checks sign-in, listens, and sends signedout, in that order; then the normal size and an idle tray", async () => {
    const { fake } = await renderRoot({
      signed_in: false,
      sign_in: null,
      load_workspace: workspace({ jobs: [job(RECORDING_A, { label: "Acme\tcall" })], upcoming: [meeting] }),
    });
    expect(fake.calls.slice(0, 5)).toStrictEqual([
      ["window_mode", { compact: true, pin: false }],
      ["signed_in", {}],
      ["event|listen", expect.objectContaining({ event: "menu" })],
      ["event|listen", expect.objectContaining({ event: "quit-requested" })],
      ["set_tray", { state: { mode: "signedout" } }],
    ]);
    expect(fake.argsOf("window_mode")).toHaveLength(1);
    await click("Sign in with browser");
    expect(fake.argsOf("window_mode")).toStrictEqual([
      { compact: true, pin: false },
      { compact: false, pin: false },
    ]);
    expect(lastTray(fake)).toStrictEqual({
      mode: "idle",
      account: { name: "Ada Lovelace" },
      recent: [[RECORDING_A, `Acme call · ${new Date(NOW - 60_000).toLocaleDateString()}`]],
      next: `Next · Acme · ${new Date(meeting.at).toLocaleString()}`,
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a refused window mode or tray state in the error banner", async () => {
    await renderRoot({ load_workspace: workspace(), window_mode: { fail: "No display" }, set_tray: null });
    expect(screen.getByRole("alert").textContent).toContain("No display");
  });
});

describe("the root during a capture", () => {
  it("feeds the tray every second, 'Paused' while paused; the menu's mark is taken; stopping leads to processing", async () => {
    const { fake } = await recordingCall({ process: held.hold("process") });
    expect(lastTray(fake)).toStrictEqual({ mode: "recording", note: false, title: "00:00" });
    await pass(3_000);
    expect(trays(fake).slice(-3).map((state) => state.title)).toStrictEqual(["00:01", "00:02", "00:03"]);
    await menu(fake, "mark");
    await menu(fake, "record");
    await menu(fake, "settings");
    expect(shownScreen()).toBe("recording");
    await click("Pause");
    await pass(2_000);
    expect(trays(fake).slice(-2).map((state) => state.title)).toStrictEqual(["Paused", "Paused"]);
    await menu(fake, "mark");
    await menu(fake, "stop");
    expect(fake.argsOf("stop_recording")).toStrictEqual([{ seconds: 3, marks: [3] }]);
    expect(lastTray(fake)).toMatchObject({ mode: "uploading", title: "", status: "Processing on this computer" });
    const sent = trays(fake).length;
    await pass(5_000);
    expect(trays(fake)).toHaveLength(sent);
    held.next("process").resolve();
    await settle();
    expect(lastTray(fake)).toMatchObject({ mode: "idle" });
  });

  it.each<[string, Record<string, string>, object]>([
    ["nothing stored", {}, { compact: true, pin: false }],
    ["compact off, pin on", { "pm.compact": "false", "pm.pin": "true" }, { compact: false, pin: true }],
  ])("asks for the capture's window with %s, and keeps it when a preference changes meanwhile", async (_, prefs, during) => {
    for (const [key, value] of Object.entries(prefs)) localStorage.setItem(key, value);
    const { fake } = await recordingCall();
    localStorage.setItem("pm.compact", "true");
    await click("Pause");
    await menu(fake, "mark");
    expect(fake.argsOf("window_mode")).toStrictEqual([
      { compact: true, pin: false },
      { compact: false, pin: false },
      during,
    ]);
  });

  it("a quit request asks 'Stop and quit?'; its action stops, lists the recording and quits without processing", async () => {
    const { fake } = await recordingCall({ quit: null, process: null });
    fake.emit("quit-requested");
    await settle();
    expect(dialogTitle()).toBe("Stop and quit?");
    await menu(fake, "stop");
    expect(fake.argsOf("stop_recording")).toHaveLength(0);
    await click("Stop and quit");
    expect(dialogTitle()).toBeNull();
    // The fake program lives on after quit; a real one has ended here.
    const ending = fake.commands().filter((name) => ["stop_recording", "quit", "process"].includes(name));
    expect(ending).toStrictEqual(["stop_recording", "quit"]);
  });

  it("while a busy action runs the quit dialog's action is disabled and Cancel is not", async () => {
    const { fake } = await recordingCall({ pause_capture: held.hold("pause_capture") });
    await click("Pause");
    fake.emit("quit-requested");
    await settle();
    const [action, cancel] = within(screen.getByRole("alertdialog")).getAllByRole("button") as HTMLButtonElement[];
    expect([action.textContent, action.disabled, cancel.disabled]).toStrictEqual(["Stop and quit", true, false]);
    held.next("pause_capture").resolve();
    await settle();
    expect(action.disabled).toBe(false);
    await click("Cancel");
    expect(dialogTitle()).toBeNull();
    expect(shownScreen()).toBe("recording");
  });
});

describe("the root's menu items and dialogs", () => {
  it("a quit request replaces the import dialog, and menu items wait while a dialog is open", async () => {
    const { fake } = await renderRoot({ load_workspace: workspace() });
    await menu(fake, "import");
    expect(dialogTitle()).toBe("Import audio?");
    await menu(fake, "disconnect");
    expect(dialogTitle()).toBe("Import audio?");
    fake.emit("quit-requested");
    await settle();
    expect(dialogTitle()).toBe("Stop and quit?");
    await click("Cancel");
    await menu(fake, "playbook");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Playbook");
  });

  it("the studio's import opens the import dialog, whose action opens the file panel and processes the file", async () => {
    const imported = job(RECORDING_B, { state: "processFailed", label: "Imported audio", imported: true });
    const { fake } = await renderRoot({ load_workspace: workspace(), import_audio: imported, process: held.hold("process") });
    await click("Import audio");
    expect(dialogTitle()).toBe("Import audio?");
    await click("I have permission · Choose file");
    expect(dialogTitle()).toBeNull();
    expect(fake.argsOf("import_audio")).toHaveLength(1);
    expect(fake.argsOf("process")).toStrictEqual([{ id: RECORDING_B, acceptPartial: false }]);
    expect(shownScreen()).toBe("after");
  });

  it("the menu's sign-out asks first, then signs out; the tray turns signedout", async () => {
    const { fake } = await renderRoot({ load_workspace: workspace({ jobs: [job(RECORDING_A)] }), sign_out: null });
    await menu(fake, "disconnect");
    expect(dialogTitle()).toBe("Sign out of PelliMoor?");
    expect(screen.getByText("Your browser stays signed in.")).toBeTruthy();
    await click("Sign out");
    expect(fake.argsOf("sign_out")).toHaveLength(1);
    expect(shownScreen()).toBe("signin");
    expect(lastTray(fake)).toStrictEqual({ mode: "signedout" });
    expect(fake.argsOf("window_mode").at(-1)).toStrictEqual({ compact: true, pin: false });
  });

  it("a recent recording from the tray opens on the Meetings page; an unknown one does nothing", async () => {
    const { fake } = await renderRoot({ load_workspace: workspace({ jobs: [job(RECORDING_A, { state: "processFailed" })] }) });
    await menu(fake, "settings");
    await menu(fake, "review-unknown");
    expect(shownScreen()).toBe("studio");
    await menu(fake, `review-${RECORDING_A}`);
    expect(shownScreen()).toBe("after");
    await click(/Home|Back/);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Meetings");
  });
});

describe("an open dialog holds the page", () => {
  /** The layout behind the dialog: the studio or the companion frame. */
  const layout = () => document.querySelector("[data-screen]") as HTMLElement;
  const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;
  const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

  it.each<[string, string, (fake: FakeDesktop) => Promise<void>, string]>([
    ["the studio's import", "Import audio", () => click("Import audio"), "I have permission · Choose file"],
    ["the tray's sign-out", "Record call", (fake) => menu(fake, "disconnect"), "Sign out"],
  ])("opened by %s: the page behind is inert, Tab stays in the dialog, and the focus comes back on Cancel", async (_, opener, open, action) => {
    const { fake } = await renderRoot({ load_workspace: workspace({ jobs: [job(RECORDING_A)], upcoming: [meeting] }) });
    screen.getByRole("button", { name: opener }).focus();
    await open(fake);
    expect(layout().hasAttribute("inert")).toBe(true);
    expect(layout().contains(screen.getByRole("alertdialog"))).toBe(false);
    expect(focused()).toBe(action);
    tab();
    expect(focused()).toBe("Cancel");
    tab();
    expect(focused()).toBe(action);
    tab(true);
    expect(focused()).toBe("Cancel");
    // Nothing that starts something gets through meanwhile.
    await menu(fake, "record");
    expect(shownScreen()).toBe("studio");
    await click("Cancel");
    expect(layout().hasAttribute("inert")).toBe(false);
    expect(focused()).toBe(opener);
  });

  it("a quit request while busy puts the focus on Cancel, the one action that can take it", async () => {
    const { fake } = await recordingCall({ pause_capture: held.hold("pause_capture") });
    await click("Pause");
    fake.emit("quit-requested");
    await settle();
    expect(layout().hasAttribute("inert")).toBe(true);
    expect(focused()).toBe("Cancel");
    tab();
    expect(focused()).toBe("Cancel");
    held.next("pause_capture").resolve();
    await settle();
  });
});

describe("the account menu from the root", () => {
  it("offers sign-out only while nothing is processed", async () => {
    let fake: FakeDesktop | undefined;
    ({ fake } = await renderRoot({
      // Processed once, the recording is no longer owed.
      load_workspace: () => workspace({ pending: fake?.argsOf("process").length ? [] : [stoppedCall] }),
      process: held.hold("process"),
    }));
    const person = () => document.querySelector("aside button.person") as HTMLElement;
    fireEvent.click(person());
    held.next("process").resolve();
    await settle();
    fireEvent.click(person());
    await settle();
    expect(fake.argsOf("show_account").map((args) => (args as { canSignOut: boolean }).canSignOut)).toStrictEqual([false, true]);
  });
});

describe("the root with bad workspace data", () => {
  it("keeps showing the studio, the which-call screen and the tray", async () => {
    const { fake } = await renderRoot({
      load_workspace: workspace({
        account: { name: 42, username: ["x"], email: "ada@example.com" } as never,
        upcoming: [
          null,
          "soon",
          { id: "m-1", company: "Acme", title: "Panel", at: "not a date", actions: [] },
          { id: "m-2", company: "Bolt", title: "Chat", at: NOW + 60_000, actions: [] },
          { id: "m-3", company: "Core", title: "Fit", at: new Date(NOW + 600_000).toISOString(), actions: [] },
        ] as never,
        jobs: [job(RECORDING_A, { label: { text: "x" } as never, createdAt: "yesterday" })],
      }),
    });
    expect(shownScreen()).toBe("studio");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Meetings");
    expect(document.querySelector("aside button.person")?.textContent).toContain("ada@example.com");
    expect(lastTray(fake)).toStrictEqual({
      mode: "idle",
      account: { email: "ada@example.com" },
      recent: [[RECORDING_A, ""]],
      next: "Next · Acme",
    });
    expect(screen.queryByRole("alert")).toBeNull();
    await menu(fake, "record");
    expect(shownScreen()).toBe("which");
    expect(screen.getByText(wholeText("Core · Fit"))).toBeTruthy();
  });

  it("lists the recordings among entries that are no records, and resumes the owed one", async () => {
    const owed = job(RECORDING_B, { label: "Owed", state: "processFailed", syncQueued: true, createdAt: NOW });
    const { fake } = await renderRoot({
      load_workspace: workspace({
        pending: [null, "x", 5, owed] as never,
        jobs: [[job(RECORDING_C)], job(RECORDING_A, { label: "Listed" }), false] as never,
      }),
      process: () => held.hold("process")({}),
    });
    expect(shownScreen()).toBe("studio");
    expect(fake.argsOf("process")).toStrictEqual([{ id: RECORDING_B, acceptPartial: false }]);
    expect(lastTray(fake)?.mode).toBe("uploading");
    held.next("process").resolve();
    await settle();
    const idle = trays(fake).filter((tray) => tray.mode === "idle").at(-1);
    expect((idle?.recent as unknown[][]).map(([id]) => id)).toStrictEqual([RECORDING_B, RECORDING_A]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("what the window can do on this desktop", () => {
  const x11 = { keepOnTop: true, markKeys: "Ctrl+Shift+M", markEverywhere: true };
  const portal = { keepOnTop: false, markKeys: "Meta+M", markEverywhere: true };
  const windowOnly = { keepOnTop: false, markKeys: "Ctrl+Shift+M", markEverywhere: false };

  async function settingsGeneral() {
    await click("Settings");
    await click("General");
  }

  it.each<[string, unknown, string, boolean]>([
    ["a global shortcut on X11", x11, "Ctrl+Shift+M", true],
    ["the trigger the desktop portal granted", portal, "Meta+M", false],
    ["no global shortcut: the keys in the window", windowOnly, "Ctrl+Shift+M in this window", false],
    ["a program that says nothing", null, "Ctrl+Shift+M", true],
  ])("%s: the hints and the pin switch follow the answer", async (_, reach, hint, canPin) => {
    const { fake } = await recordingCall({ window_mode: reach, pause_capture: null });
    const mark = screen.getByRole("button", { name: /Mark moment/ });
    expect(mark.querySelector("kbd")?.textContent).toBe(hint);
    await click("Stop");
    await pass(1000);
    fake.emit("menu", "settings");
    await settle();
    await settingsGeneral();
    const general = screen.getByText("Mark a moment").closest(".setting") as HTMLElement;
    expect(general.querySelector("kbd")?.textContent).toBe(hint);
    const pin = screen.getByRole("switch", { name: "Keep recorder on top" });
    expect((pin as HTMLButtonElement).disabled).toBe(!canPin);
    const row = pin.closest(".setting") as HTMLElement;
    expect(within(row).queryByText("Not available here: this desktop decides which window stays on top.") !== null).toBe(
      !canPin,
    );
  });

  it("asks for no pin where the desktop cannot keep the window on top", async () => {
    localStorage.setItem("pm.pin", "true");
    const { fake } = await recordingCall({ window_mode: windowOnly });
    expect(fake.argsOf("window_mode").at(-1)).toStrictEqual({ compact: true, pin: false });
    localStorage.removeItem("pm.pin");
  });
});
