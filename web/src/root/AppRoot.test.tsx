import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Job } from "../bridge/types";
import type { Answer } from "../test/fakeDesktop";
import {
  job,
  loadRoot,
  NOW,
  pass,
  RECORDING_A,
  RECORDING_B,
  RECORDING_C,
  renderRoot,
  rootCases,
  settle,
  workspace,
} from "../test/rootFixture";
import { LOAD_PERIOD_MS } from "./useWorkspaceSync";

const held = rootCases();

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
    await pass(LOAD_PERIOD_MS);
    await focusWindow();
    expect(loads()).toBe(1);
    held.next("load_workspace").resolve(workspace());
    await settle();
    await pass(LOAD_PERIOD_MS - 1);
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
    await pass(LOAD_PERIOD_MS);
    await focusWindow();
    expect(fake.argsOf("load_workspace")).toHaveLength(3);
  });
});

const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
};

/** Whether the button called `name` is there and enabled. */
const enabled = (name: string | RegExp) => !(screen.getByRole("button", { name }) as HTMLButtonElement).disabled;

/** Opens a listed recording from the Meetings page. */
async function openRow(label: string) {
  const row = [...document.querySelectorAll(".list .item")].find((item) => item.textContent?.includes(label));
  if (!row) throw new Error(`${label} is not listed`);
  fireEvent.click(row);
  await settle();
}

/** From the studio: a voice note that the recorder has started. */
async function startVoiceNote() {
  await click("Voice note");
  await click("Start");
}

/** From the studio: "Another call", agreed, with the recorder started. */
async function startCall() {
  await click("Record call");
  await click("Next");
  await click("They agreed · Start recording");
}

const stopped = (fields: Partial<Job> = {}) =>
  job(RECORDING_C, { label: "Stopped", state: "processFailed", syncQueued: true, ...fields });

describe("AppRoot suspends loads", () => {
  type Case = [name: string, answers: Record<string, Answer>, enter: () => Promise<void>, end: () => Promise<void>];
  const cases: Case[] = [
    [
      "while signing in",
      { signed_in: false, sign_in: () => held.hold("sign_in")({}) },
      async () => {
        await click("Sign in with browser");
      },
      async () => {
        held.next("sign_in").resolve();
        await settle();
      },
    ],
    [
      "while a busy action runs",
      { start_recording: () => held.hold("start_recording")({}) },
      async () => {
        await click("Voice note");
        await click("Start");
      },
      async () => {
        held.next("start_recording").fail("Microphone busy");
        await settle();
        expect(alertText()).toBe("Microphone busy");
      },
    ],
    [
      "while capturing",
      {
        start_recording: null,
        stop_recording: stopped({ kind: "note" }),
        process: { fail: "No speech detected. Audio kept on this computer." },
      },
      startVoiceNote,
      async () => {
        await click("Stop and transcribe");
      },
    ],
    [
      "while this page processes a recording",
      { process: () => held.hold("process")({}) },
      async () => {
        await openRow("Owed");
        await click("Retry");
      },
      async () => {
        held.next("process").resolve();
        await settle();
      },
    ],
  ];

  it.each(cases)("%s, and loads once as it ends", async (_name, answers, enter, end) => {
    const { fake } = await renderRoot({
      load_workspace: workspace({ pending: [job(RECORDING_A, { label: "Owed", state: "processFailed" })] }),
      ...answers,
    });
    const loads = () => fake.argsOf("load_workspace").length;
    await enter();
    const before = loads();
    await pass(95_000);
    await focusWindow();
    expect(loads()).toBe(before);
    await end();
    expect(loads()).toBe(before + 1);
    await pass(29_000);
    expect(loads()).toBe(before + 1);
  });

  it("drops an answer that arrives after a capture began: the online flag stays", async () => {
    await renderRoot({
      load_workspace: held.hold("load_workspace"),
      start_recording: null,
      stop_recording: stopped({ kind: "note" }),
      process: { fail: "No speech detected. Audio kept on this computer." },
    });
    await startVoiceNote();
    held.next("load_workspace").fail("Workspace unavailable. Check http://localhost:3000. Connection refused");
    await settle();
    await click("Stop and transcribe");
    // Offline, the failure would read "Waiting for connection…".
    expect(shownScreen()).toBe("after");
    expect(alertText()).toBe("No speech detected. Audio kept on this computer.");
  });
});

describe("AppRoot processing", () => {
  it("retries owed uploads one per load, each at most once a minute", async () => {
    const pending = [
      job(RECORDING_A, { label: "First", state: "processFailed", syncQueued: true, createdAt: NOW - 1_000 }),
      job(RECORDING_B, { label: "Second", state: "processFailed", syncQueued: true, createdAt: NOW - 2_000 }),
      job(RECORDING_C, { label: "Not owed", state: "processFailed", syncQueued: false, createdAt: NOW - 3_000 }),
    ];
    const { fake } = await renderRoot({
      load_workspace: workspace({ pending }),
      process: (args: { id: string }) => held.hold("process")(args),
    });
    const processed = () => fake.argsOf("process").map((args) => (args as { id: string }).id);
    expect(fake.argsOf("process")).toEqual([{ id: RECORDING_A, acceptPartial: false }]);
    expect(screen.getAllByText("Processing")).toHaveLength(1);
    expect(enabled("Record call")).toBe(false);

    held.next("process").fail("Upload failed");
    await settle();
    expect(processed()).toEqual([RECORDING_A, RECORDING_B]);
    held.next("process").fail("Upload failed");
    await settle();
    expect(fake.argsOf("load_workspace")).toHaveLength(3);
    expect(processed()).toEqual([RECORDING_A, RECORDING_B]);

    await pass(LOAD_PERIOD_MS);
    await pass(LOAD_PERIOD_MS);
    expect(fake.argsOf("load_workspace")).toHaveLength(5);
    expect(processed()).toEqual([RECORDING_A, RECORDING_B]);
    await pass(1);
    await focusWindow();
    expect(processed()).toEqual([RECORDING_A, RECORDING_B, RECORDING_A]);
  });

  it.each<[string, boolean, string]>([
    ["online", true, "Upload failed: 502"],
    ["offline", false, "Waiting for connection. Sync will retry automatically."],
  ])("a failure while %s keeps its text on the job through the next load", async (_case, online, shown) => {
    let loads = 0;
    await renderRoot({
      load_workspace: () =>
        loads++ === 1 && !online
          ? { fail: "Workspace unavailable. Check http://localhost:3000. Connection refused" }
          : workspace({ pending: [job(RECORDING_A, { label: "Owed", state: "processFailed" })] }),
      process: { fail: "Upload failed: 502" },
    });
    await openRow("Owed");
    await focusWindow();
    await click("Retry");
    expect(alertText()).toBe(shown);
    expect(loads).toBe(3);
    expect(shownScreen()).toBe("after");
    expect(screen.getByRole("heading").textContent).toBe("Saved on this computer");
  });

  it.each<[string, string | null, number]>([
    ["on", "true", 1],
    ["off", "false", 0],
    ["never set", null, 0],
  ])("a finished processing with notifications %s", async (_case, pref, notifications) => {
    if (pref !== null) localStorage.setItem("pm.notify", pref);
    const { fake } = await renderRoot({
      load_workspace: workspace({ pending: [job(RECORDING_A, { label: "Owed", state: "processFailed", syncQueued: true })] }),
      process: null,
    });
    const expected = { title: "Transcript ready", body: "Open PelliMoor to review your conversation." };
    expect(fake.argsOf("notify")).toEqual(Array(notifications).fill(expected));
  });
});

describe("AppRoot account data", () => {
  it.each<[string, string, string, string[]]>([
    ["Sign in again.", "Sign in again.", "signin", []],
    ["another failure", "Workspace unavailable. Check http://localhost:3000. Timeout", "studio", ["First call"]],
  ])("a load failing with %s", async (_case, failure, shown, labelsAfter) => {
    let fail = false;
    const { fake } = await renderRoot({
      load_workspace: () => (fail ? { fail: failure } : workspace({ jobs: [job(RECORDING_A, { label: "First call" })] })),
      sign_in: () => held.hold("sign_in")({}),
    });
    expect(listedLabels()).toEqual(["First call"]);
    expect(screen.getAllByText("Ada Lovelace").length).toBeGreaterThan(0);
    await click("Playbook");
    fail = true;
    await focusWindow();
    expect(shownScreen()).toBe(shown);
    if (shown === "signin") {
      expect(screen.getByRole("status").textContent).toContain("This computer was disconnected.");
      await click("Sign in with browser");
      // The load after the sign-in waits, so the studio shows what the page kept.
      fake.answers.load_workspace = held.hold("load_workspace");
      held.next("sign_in").resolve();
      await settle();
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Meetings");
      expect(screen.queryByText("Ada Lovelace")).toBeNull();
    } else {
      expect(screen.getByText("Offline. Recordings stay on this computer until you reconnect.")).toBeTruthy();
      await click("Meetings");
    }
    expect(listedLabels()).toEqual(labelsAfter);
  });
});

describe("AppRoot sign-in", () => {
  it("a newer attempt wins; the replaced one's failure is ignored", async () => {
    const { fake } = await renderRoot({
      signed_in: false,
      sign_in: () => held.hold("sign_in")({}),
      load_workspace: workspace(),
    });
    await click("Sign in with browser");
    await click("Open again");
    held.next("sign_in").fail("Sign-in was restarted.");
    await settle();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Open again", "Cancel"]);
    expect(alertText()).toBeNull();
    held.next("sign_in").resolve();
    await settle();
    expect(shownScreen()).toBe("studio");
    expect(fake.commands().filter((name) => name === "show_window")).toHaveLength(1);
  });

  it("cancel is idle at once and the cancelled attempt's failure is ignored", async () => {
    await renderRoot({
      signed_in: false,
      sign_in: () => held.hold("sign_in")({}),
      cancel_sign_in: () => held.hold("cancel_sign_in")({}),
    });
    await click("Sign in with browser");
    await click("Cancel");
    expect(screen.getByText("Connect your meetings and interview retros.")).toBeTruthy();
    held.next("sign_in").fail("Sign-in was restarted.");
    await settle();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Sign in with browser"]);
    expect(alertText()).toBeNull();
    held.next("cancel_sign_in").resolve();
  });

  it.each<[string, Answer, Answer, string, string | null]>([
    ["a failed attempt", { fail: "Sign-in timed out. Try again." }, null, "signin", "Sign-in timed out. Try again."],
    ["a failed window show after success", null, { fail: "No window" }, "studio", null],
  ])("%s", async (_case, signIn, showWindow, shown, alert) => {
    await renderRoot({ signed_in: false, sign_in: signIn, show_window: showWindow, load_workspace: workspace() });
    await click("Sign in with browser");
    expect(shownScreen()).toBe(shown);
    expect(alertText()).toBe(alert);
  });
});

describe("AppRoot capture", () => {
  it.each<[string, () => Promise<void>, { seconds: number; marks: number[] }]>([
    [
      "a paused call sends the time up to the pause and its marks",
      async () => {
        await startCall();
        await pass(4_000);
        await click(/Mark moment/);
        await pass(6_000);
        await click("Pause");
        await pass(50_000);
      },
      { seconds: 10, marks: [4] },
    ],
    [
      "a resumed call leaves the pause out",
      async () => {
        await startCall();
        await pass(3_000);
        await click("Pause");
        await pass(20_000);
        await click("Resume");
        await pass(2_500);
      },
      { seconds: 5.5, marks: [] },
    ],
    [
      "a voice note sends no marks",
      async () => {
        await startVoiceNote();
        await pass(7_500);
      },
      { seconds: 7.5, marks: [] },
    ],
  ])("%s", async (_case, record, sent) => {
    const { fake } = await renderRoot({
      load_workspace: workspace(),
      start_recording: null,
      pause_capture: null,
      stop_recording: stopped(),
      process: () => held.hold("process")({}),
    });
    await record();
    fireEvent.click(screen.getAllByRole("button").find((button) => /^Stop/.test(button.textContent ?? ""))!);
    await settle();
    expect(fake.argsOf("stop_recording")).toEqual([sent]);
    expect(shownScreen()).toBe("after");
    expect(screen.getByRole("heading").textContent).toBe("Processing on this computer…");
    expect(fake.argsOf("process")).toEqual([{ id: RECORDING_C, acceptPartial: false }]);
  });

  it("a failed stop leaves for home with the failure in the banner", async () => {
    const { fake } = await renderRoot({
      load_workspace: workspace(),
      start_recording: null,
      stop_recording: { fail: "Recorder stopped unexpectedly" },
    });
    await startCall();
    await click("Stop");
    expect(shownScreen()).toBe("studio");
    expect(alertText()).toBe("Recorder stopped unexpectedly");
    expect(fake.argsOf("process")).toEqual([]);
  });

  it("discarding removes the recording before home shows", async () => {
    const { fake } = await renderRoot({
      load_workspace: () => workspace({ pending: [job(RECORDING_A, { label: "Owed", state: "processFailed" })] }),
      discard: () => held.hold("discard")({}),
    });
    await openRow("Owed");
    await click("Delete local recording");
    await click("Delete permanently");
    expect(enabled("Home")).toBe(true);
    held.next("discard").resolve();
    // The load that follows the busy action is held back, so the list shown is the page's own.
    fake.answers.load_workspace = held.hold("load_workspace");
    await settle();
    expect(shownScreen()).toBe("studio");
    expect(listedLabels()).toEqual([]);
    expect(fake.argsOf("discard")).toEqual([{ id: RECORDING_A }]);
  });
});

describe("AppRoot import and retry", () => {
  it("a cancelled file panel changes nothing", async () => {
    const { fake } = await renderRoot({
      load_workspace: workspace({ jobs: [job(RECORDING_A, { label: "First call" })] }),
      import_audio: null,
    });
    await click("Import audio");
    await click("I have permission · Choose file");
    expect(fake.argsOf("import_audio")).toHaveLength(1);
    expect(shownScreen()).toBe("studio");
    expect(listedLabels()).toEqual(["First call"]);
    expect(fake.argsOf("process")).toEqual([]);
    expect(alertText()).toBeNull();
  });

  it("Retry turns the after screen to processing until the answer", async () => {
    await renderRoot({
      load_workspace: workspace({ pending: [job(RECORDING_A, { label: "Owed", state: "processFailed" })] }),
      process: () => held.hold("process")({}),
    });
    await openRow("Owed");
    expect(screen.getByRole("heading").textContent).toBe("Saved on this computer");
    await click("Retry");
    expect(screen.getByRole("heading").textContent).toBe("Processing on this computer…");
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    held.next("process").fail("No speech detected. Audio kept on this computer.");
    await settle();
    expect(screen.getByRole("heading").textContent).toBe("Saved on this computer");
    expect(alertText()).toBe("No speech detected. Audio kept on this computer.");
  });
});

describe("AppRoot after screen and loads", () => {
  it.each<[string, boolean, string]>([
    ["still listed stays", true, "after"],
    ["no longer listed returns home", false, "studio"],
  ])("a recording %s", async (_case, listedAgain, shown) => {
    let loads = 0;
    await renderRoot({
      load_workspace: () =>
        workspace({
          pending: loads++ === 0 || listedAgain ? [job(RECORDING_A, { label: "Owed", state: "processFailed" })] : [],
        }),
    });
    await openRow("Owed");
    expect(shownScreen()).toBe("after");
    await focusWindow();
    expect(loads).toBe(2);
    expect(shownScreen()).toBe(shown);
  });
});

describe("AppRoot names from the web service", () => {
  // A right-to-left company beside a left-to-right title: each is drawn in an
  // element of its own isolated for direction, so neither reorders across " · ".
  const company = "שלום עולם 🎉";
  const title = "interview prep";
  const isolated = (element: Element | null) => [...(element?.querySelectorAll("bdi") ?? [])].map((e) => e.textContent);

  it("keeps company and title apart in the hero, a recording row and the which-call row", async () => {
    const meeting = { id: "m-rtl", company, title, at: new Date(NOW + 60_000).toISOString(), actions: [] };
    await renderRoot({
      load_workspace: workspace({ upcoming: [meeting], jobs: [job(RECORDING_A, { label: `${company} · ${title}` })] }),
    });
    expect(isolated(document.querySelector(".hero"))).toStrictEqual([title, company]);
    expect(isolated(document.querySelector(".list .item"))).toStrictEqual([company, title]);
    fireEvent.click(screen.getByRole("button", { name: "Other call" }));
    await settle();
    expect(isolated(document.querySelector("main label"))).toStrictEqual([company, title]);
  });
});
