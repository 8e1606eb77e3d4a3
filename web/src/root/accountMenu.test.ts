import { describe, expect, it } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the account menu", () => {
  it.each<[string, { transcribing: boolean; busy: boolean }, boolean]>([
    ["with nothing running", { transcribing: false, busy: false }, true],
    ["while a recording is processed", { transcribing: true, busy: false }, false],
    ["while a busy action runs", { transcribing: false, busy: true }, false],
  ])("offers sign-out %s: %s", async (_, running, canSignOut) => {
    const fake = new FakeDesktop({ show_account: null });
    await installDesktop(fake);
    const { openAccountMenu } = await import("./accountMenu");
    openAccountMenu({ name: "Ann" }, 12.5, 40, running, () => {});
    expect(fake.calls).toStrictEqual([["show_account", { account: { name: "Ann" }, x: 12.5, y: 40, canSignOut }]]);
  });

  it("sends null without an account and puts a failure into the error banner", async () => {
    const fake = new FakeDesktop({ show_account: { fail: "No menu" } });
    await installDesktop(fake);
    const { openAccountMenu } = await import("./accountMenu");
    const errors: string[] = [];
    openAccountMenu(null, 1, 2, { transcribing: false, busy: false }, (text) => errors.push(text));
    await flush();
    expect(fake.argsOf("show_account")).toStrictEqual([{ account: null, x: 1, y: 2, canSignOut: true }]);
    expect(errors).toStrictEqual(["No menu"]);
  });
});
