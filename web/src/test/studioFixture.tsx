import { render } from "@testing-library/react";
import { vi } from "vitest";
import type { Job, Meeting, Workspace } from "../bridge/types";
import type { StudioProps } from "../studio/studioProps";
import { FakeDesktop, installDesktop, type Answer } from "./fakeDesktop";

/**
 * Loads the studio's modules once, so that the first test of a file does not
 * pay for their transformation on a busy machine. For `beforeAll`.
 */
export async function warmStudio(): Promise<void> {
  await import("../studio/StudioLayout");
}

/** How long the warm-up may take. */
export const warmUpMs = 120_000;

/** A device status as `input_status` answers it: a JSON text. */
export function deviceAnswer(input: string): string {
  return JSON.stringify({ inputs: [{ id: "mic", name: input }], input, mic: true, system: true, locales: ["en-US"] });
}

export function meeting(id: string, at: string, extra: Partial<Meeting> = {}): Meeting {
  return { id, at, company: `${id} company`, title: `${id} title`, actions: [], ...extra };
}

export function job(id: string, extra: Partial<Job> = {}): Job {
  return { id, label: `${id} label`, kind: "call", createdAt: 0, state: "ready", seconds: 60, ...extra };
}

export function workspace(extra: Partial<Workspace> = {}): Workspace {
  return { jobs: [], upcoming: [], ...extra };
}

/** The root's values and recorded actions; defaults: Meetings, online, nothing loaded yet. */
export function studioProps(overrides: Partial<StudioProps> = {}): StudioProps {
  return {
    page: "Meetings",
    navigate: vi.fn(),
    account: null,
    onAccount: vi.fn(),
    online: true,
    error: "",
    drafts: new Map(),
    busy: false,
    upcoming: [],
    jobs: [],
    record: vi.fn(),
    note: vi.fn(),
    open: vi.fn(),
    importAudio: vi.fn(),
    refresh: vi.fn(),
    ...overrides,
  };
}

/**
 * Renders the studio inside a fake program whose web application lives at
 * https://app.example.com and whose default input is "Studio Mic".
 */
export async function renderStudio(overrides: Partial<StudioProps> = {}, answers: Record<string, Answer> = {}) {
  const fake = new FakeDesktop({
    web_url: "https://app.example.com",
    "opener|open_url": null,
    input_status: deviceAnswer("Studio Mic"),
    ...answers,
  });
  await installDesktop(fake);
  const { StudioLayout } = await import("../studio/StudioLayout");
  const props = studioProps(overrides);
  const view = render(<StudioLayout {...props} />);
  const rerender = (changes: Partial<StudioProps>) => {
    Object.assign(props, changes);
    view.rerender(<StudioLayout {...props} />);
  };
  return { fake, props, view, rerender, StudioLayout };
}

/** The URLs handed to the program's URL opener, in order. */
export function openedUrls(fake: FakeDesktop): string[] {
  return fake.argsOf("opener|open_url").map((args) => (args as { url: string }).url);
}
