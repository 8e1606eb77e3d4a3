import { afterEach, describe, expect, it, vi } from "vitest";

// The desktop side as the page sees it: the marker object the program injects.
function fakeIpc(answers: Record<string, unknown>) {
  const callbacks = new Map<number, (data: unknown) => void>();
  let next = 1;
  const calls: Array<[string, unknown]> = [];
  return {
    calls,
    callbacks,
    ipc: {
      invoke(command: string, args?: unknown) {
        calls.push([command, args]);
        const answer = answers[command];
        return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
      },
      transformCallback(fn: (data: unknown) => void) {
        callbacks.set(next, fn);
        return next++;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
    },
  };
}

async function loadWith(ipc: unknown) {
  vi.resetModules();
  vi.stubGlobal("window", ipc === undefined ? {} : { __PELLIMOOR_IPC__: ipc });
  return import("./native");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("desktop page functions", () => {
  it("outside the program: not desktop, and calls reject", async () => {
    const native = await loadWith(undefined);
    expect(native.inDesktop).toBe(false);
    await expect(native.invoke("web_url")).rejects.toThrow("not available");
  });

  it("passes a command's failure text through unchanged", async () => {
    const fake = fakeIpc({ load_workspace: new Error("Sign in again.") });
    const native = await loadWith(fake.ipc);
    expect(native.inDesktop).toBe(true);
    await expect(native.invoke("load_workspace")).rejects.toBe("Sign in again.");
  });

  it("listens, delivers payloads and stops on both sides", async () => {
    const fake = fakeIpc({ "event|listen": 7, "event|unlisten": null });
    const native = await loadWith(fake.ipc);
    const seen: unknown[] = [];
    const stop = await native.listen<string>("menu", (payload) => seen.push(payload));
    const [command, args] = fake.calls[0];
    expect(command).toBe("event|listen");
    const handler = (args as { handler: number }).handler;
    fake.callbacks.get(handler)!({ event: "menu", id: 7, payload: "settings" });
    expect(seen).toEqual(["settings"]);
    await stop();
    expect(fake.calls[1]).toEqual(["event|unlisten", { event: "menu", eventId: 7 }]);
    expect(fake.callbacks.has(handler)).toBe(false);
  });

  it("drops the page callback when listening is refused", async () => {
    const fake = fakeIpc({ "event|listen": new Error("Command event|listen not allowed") });
    const native = await loadWith(fake.ipc);
    await expect(native.listen("menu", () => {})).rejects.toBe("Command event|listen not allowed");
    expect(fake.callbacks.size).toBe(0);
  });
});
