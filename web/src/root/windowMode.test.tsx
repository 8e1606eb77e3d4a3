import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeDesktop, installDesktop } from "../test/fakeDesktop";

type Step = { signing: boolean; capturing: boolean; prefs?: Record<string, string> };

/** Renders the window-mode hook through `steps` and returns the modes asked for and the errors shown. */
async function run(fake: FakeDesktop | null, steps: Step[]) {
  await installDesktop(fake);
  const { useWindowMode } = await import("./windowMode");
  const errors: string[] = [];
  function Root({ signing, capturing }: Step) {
    useWindowMode(signing, capturing, (text) => errors.push(text));
    return null;
  }
  let view: ReturnType<typeof render> | undefined;
  for (const step of steps) {
    for (const [key, value] of Object.entries(step.prefs ?? {})) localStorage.setItem(`pm.${key}`, value);
    await act(async () => {
      if (view) view.rerender(<Root {...step} />);
      else view = render(<Root {...step} />);
    });
  }
  return { modes: fake?.argsOf("window_mode") ?? [], errors };
}

const start = { signing: true, capturing: false };
const studio = { signing: false, capturing: false };
const capture = { signing: false, capturing: true };
const compact = { compact: true, pin: false };
const normal = { compact: false, pin: false };

describe("the window mode", () => {
  it.each<[string, Step[], object[]]>([
    ["at start: compact, unpinned", [start], [compact]],
    ["after sign-in: the normal size", [start, studio], [compact, normal]],
    ["a capture with nothing stored: compact, unpinned", [studio, capture, studio], [normal, compact, normal]],
    [
      "a capture with compact off and pin on: normal size, pin still asked",
      [{ ...studio, prefs: { compact: "false", pin: "true" } }, capture, studio],
      [normal, { compact: false, pin: true }, normal],
    ],
    ["pin on: pinned only during a capture", [{ ...start, prefs: { pin: "true" } }, studio, capture], [compact, normal, { compact: true, pin: true }]],
    ["a switch that is not exactly true is off", [{ ...capture, prefs: { compact: "yes", pin: "TRUE" } }], [normal]],
    [
      "a preference changed during a capture waits for the capture's end",
      [capture, { ...capture, prefs: { compact: "false", pin: "true" } }, studio, capture],
      [compact, normal, { compact: false, pin: true }],
    ],
    ["a render that changes nothing asks nothing", [studio, studio, studio], [normal]],
  ])("%s", async (_, steps, modes) => {
    const fake = new FakeDesktop({ window_mode: null });
    expect((await run(fake, steps)).modes).toStrictEqual(modes);
  });

  it("puts a refused mode into the error banner", async () => {
    const fake = new FakeDesktop({ window_mode: { fail: "No window" } });
    expect((await run(fake, [start])).errors).toStrictEqual(["No window"]);
  });

  it("asks nothing outside the desktop app", async () => {
    const { errors } = await run(null, [start, studio]);
    expect(errors).toStrictEqual([]);
  });
});
