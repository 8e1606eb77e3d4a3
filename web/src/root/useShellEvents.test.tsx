import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ScreenState } from "../state/screen";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";
import type { DialogName } from "./dialogs";
import type { MenuContext } from "./menuEvents";

async function mount(fake: FakeDesktop | null) {
  await installDesktop(fake);
  const { useShellEvents } = await import("./useShellEvents");
  const done: string[] = [];
  function Root(context: MenuContext) {
    useShellEvents(() => context, {
      dispatch: (action) => done.push(action.type),
      setPage: (page) => done.push(page),
      openDialog: (dialog) => done.push(`dialog ${dialog}`),
      startSignIn: () => done.push("sign in"),
      stopCapture: () => done.push("stop"),
      now: () => 0,
    });
    return null;
  }
  const base: MenuContext = { screen: { name: "home" }, busy: false, dialog: null, jobs: [], transcribing: false };
  const view = render(<Root {...base} />);
  await act(async () => {});
  return {
    done,
    update: (context: Partial<MenuContext>) => act(async () => view.rerender(<Root {...base} {...context} />)),
    unmount: () => act(async () => view.unmount()),
  };
}

describe("the program's events", () => {
  it("judge each menu item against the state of the latest render", async () => {
    const fake = new FakeDesktop();
    const root = await mount(fake);
    fake.emit("menu", "record");
    const recording: ScreenState = { name: "recording", call: { company: "A", title: "B" }, startedAt: 0, marks: [] };
    await root.update({ screen: recording });
    fake.emit("menu", "record");
    fake.emit("menu", "stop");
    await root.update({ busy: true });
    fake.emit("menu", "playbook");
    expect(root.done).toStrictEqual(["record", "stop"]);
  });

  it.each<[string, DialogName | null, ScreenState]>([
    ["no dialog", null, { name: "recording", call: { company: "A", title: "B" }, startedAt: 0, marks: [] }],
    ["the import dialog", "import", { name: "home" }],
    ["the quit dialog", "quit", { name: "home" }],
  ])("a quit request with %s open opens the quit dialog", async (_, dialog, screen) => {
    const fake = new FakeDesktop();
    const root = await mount(fake);
    await root.update({ dialog, screen, busy: true });
    expect(fake.emit("quit-requested")).toBe(1);
    expect(root.done).toStrictEqual(["dialog quit"]);
  });

  it("stop listening when the root goes", async () => {
    const fake = new FakeDesktop();
    const root = await mount(fake);
    expect([fake.listenerCount("menu"), fake.listenerCount("quit-requested")]).toStrictEqual([1, 1]);
    await root.unmount();
    expect([fake.listenerCount("menu"), fake.listenerCount("quit-requested")]).toStrictEqual([0, 0]);
  });
});
