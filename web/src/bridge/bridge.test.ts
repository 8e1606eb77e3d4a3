import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";

async function pageModules(fake: FakeDesktop | null) {
  await installDesktop(fake);
  const { bridge } = await import("./bridge");
  const { workspaceApi } = await import("./workspaceApi");
  return { bridge, workspaceApi };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("bridge inside the program", () => {
  const account = { name: "Ann" };
  it.each([
    ["show", (b: any) => b.show(), "show_window", {}],
    ["showAccount", (b: any) => b.showAccount(account, 12, 40, true), "show_account", { account, x: 12, y: 40, canSignOut: true }],
    ["signedIn", (b: any) => b.signedIn(), "signed_in", {}],
    ["signIn", (b: any) => b.signIn(), "sign_in", {}],
    ["signOut", (b: any) => b.signOut(), "sign_out", {}],
    ["cancel", (b: any) => b.cancel(), "cancel_sign_in", {}],
    ["setTray", (b: any) => b.setTray({ mode: "signedout" }), "set_tray", { state: { mode: "signedout" } }],
    ["notify", (b: any) => b.notify("Transcript ready", "Acme"), "notify", { title: "Transcript ready", body: "Acme" }],
    ["quit", (b: any) => b.quit(), "quit", {}],
  ])("%s sends exactly its command and arguments", async (_name, act, command, args) => {
    const fake = new FakeDesktop({ [command]: null });
    const { bridge } = await pageModules(fake);
    expect(bridge.desktop).toBe(true);
    await act(bridge);
    expect(fake.calls).toEqual([[command, args]]);
  });

  it("passes a failure text through unchanged, but swallows a failed notification", async () => {
    const fake = new FakeDesktop({ sign_in: { fail: "Sign-in was restarted." }, notify: { fail: "No daemon" } });
    const { bridge } = await pageModules(fake);
    await expect(bridge.signIn()).rejects.toBe("Sign-in was restarted.");
    await expect(bridge.notify("a", "b")).resolves.toBeUndefined();
  });

  it("opens a web page under the web base URL through the URL opener", async () => {
    const fake = new FakeDesktop({ web_url: "https://app.example.com", "opener|open_url": null });
    const { bridge } = await pageModules(fake);
    await bridge.open("/app/meetings");
    expect(fake.calls).toEqual([
      ["web_url", {}],
      ["opener|open_url", { url: "https://app.example.com/app/meetings" }],
    ]);
  });

  it("delivers menu ids and quit requests until stopped", async () => {
    const fake = new FakeDesktop();
    const { bridge } = await pageModules(fake);
    const ids: string[] = [];
    let quits = 0;
    const stopMenu = bridge.onMenu((id) => ids.push(id));
    const stopQuit = bridge.onQuitRequested(() => quits++);
    await flush();
    fake.emit("menu", "record");
    fake.emit("quit-requested");
    stopMenu();
    stopQuit();
    await flush();
    expect(fake.emit("menu", "stop")).toBe(0);
    expect(ids).toEqual(["record"]);
    expect(quits).toBe(1);
  });

  it("a stop before the listening is set up still takes effect", async () => {
    const fake = new FakeDesktop();
    const { bridge } = await pageModules(fake);
    const stop = bridge.onMenu(() => {});
    stop();
    await flush();
    await flush();
    expect(fake.listenerCount("menu")).toBe(0);
  });
});

describe("bridge in a browser preview", () => {
  it("refuses guarded calls, skips tray, notify and quit, never calls a menu handler", async () => {
    const { bridge } = await pageModules(null);
    expect(bridge.desktop).toBe(false);
    expect(bridge.local).toBe(false);
    for (const call of [bridge.signIn(), bridge.signedIn(), bridge.show(), bridge.cancel(), bridge.signOut()]) {
      await expect(call).rejects.toThrow("This works only in the desktop app.");
    }
    await expect(bridge.setTray({ mode: "signedout" })).resolves.toBeUndefined();
    await expect(bridge.notify("a", "b")).resolves.toBeUndefined();
    await expect(bridge.quit()).resolves.toBeUndefined();
    const handler = vi.fn();
    const stop = bridge.onMenu(handler);
    expect(typeof stop).toBe("function");
    stop();
    expect(handler).not.toHaveBeenCalled();
  });

  it("opens the local development origin in a new browsing context without an opener", async () => {
    const { bridge } = await pageModules(null);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await bridge.open("/app/meetings");
    expect(open).toHaveBeenCalledWith("http://localhost:3000/app/meetings", "_blank", "noopener");
  });
});

describe("workspaceApi", () => {
  const answers = { a: 1 };
  it.each([
    ["load", (w: any) => w.load(), "load_workspace", {}],
    ["exportReview", (w: any) => w.exportReview("text"), "export_review", { text: "text" }],
    ["review", (w: any) => w.review("r1"), "review_recording", { id: "r1" }],
    ["saveDraft", (w: any) => w.saveDraft("r1", answers, 2), "review_recording", { id: "r1", review: { draft: answers, version: 2 } }],
    ["save with version 0", (w: any) => w.save("r1", answers, 0), "review_recording", { id: "r1", review: answers }],
    ["save without version", (w: any) => w.save("r1", answers), "review_recording", { id: "r1", review: answers }],
    ["save with version 3", (w: any) => w.save("r1", answers, 3), "review_recording", { id: "r1", review: { publish: answers, version: 3 } }],
    ["pause", (w: any) => w.pause(true), "pause_capture", { paused: true }],
    ["resume", (w: any) => w.pause(false), "pause_capture", { paused: false }],
    ["test", (w: any) => w.test(), "input_status", { test: true }],
    ["settings", (w: any) => w.settings("mic"), "system_settings", { section: "mic" }],
    ["mode", (w: any) => w.mode(true, false), "window_mode", { compact: true, pin: false }],
    ["stop", (w: any) => w.stop(12.5, [3, 9]), "stop_recording", { seconds: 12.5, marks: [3, 9] }],
    ["process with an id only", (w: any) => w.process("r1"), "process", { id: "r1", acceptPartial: false }],
    ["process accepting a partial", (w: any) => w.process("r1", true), "process", { id: "r1", acceptPartial: true }],
    ["discard", (w: any) => w.discard("r1"), "discard", { id: "r1" }],
  ])("%s sends exactly its command and arguments", async (_name, act, command, args) => {
    const fake = new FakeDesktop({ [command]: null });
    const { workspaceApi } = await pageModules(fake);
    await act(workspaceApi);
    expect(fake.calls).toEqual([[command, args]]);
  });

  it("passes the core's failure text through unchanged", async () => {
    const fake = new FakeDesktop({ load_workspace: { fail: "Sign in again." } });
    const { workspaceApi } = await pageModules(fake);
    await expect(workspaceApi.load()).rejects.toBe("Sign in again.");
  });

  it("imports with a new recording id, the stored locale and consent", async () => {
    const fake = new FakeDesktop({ import_audio: null });
    const { workspaceApi } = await pageModules(fake);
    localStorage.setItem("pm.locale", "de-DE");
    await expect(workspaceApi.importAudio()).resolves.toBeNull();
    const [args] = fake.argsOf("import_audio") as Array<Record<string, unknown>>;
    expect(args).toEqual({ id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/), locale: "de-DE", consent: true });
  });

  it("reads the device status as JSON and rejects a text that is not", async () => {
    const status = { inputs: [{ id: "a", name: "Mic" }], input: "Mic", mic: true, system: true, locales: ["en-US"] };
    const fake = new FakeDesktop({ input_status: JSON.stringify(status) });
    const { workspaceApi } = await pageModules(fake);
    await expect(workspaceApi.device()).resolves.toEqual(status);
    expect(fake.calls).toEqual([["input_status", { test: false }]]);
    fake.answers.input_status = "not json";
    await expect(workspaceApi.device()).rejects.toBeInstanceOf(SyntaxError);
  });
});
