import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "../bridge/types";
import { job, loadRoot, RECORDING_A, renderRoot, settle, useFakeClock, workspace } from "../test/rootFixture";
import { wholeText } from "../test/wholeText";

beforeAll(async () => {
  await loadRoot(null);
}, 120_000);

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

const ready = job(RECORDING_A, { label: "Acme · Onsite" });
const saved = { fit: "", improve: "", practice: "", revision: 1, worked: "Saved answer" };
const reviewDocument = { dualTrack: true, draft: null, marks: [], review: saved, summary: "", transcript: "[0s] Me: Hi." };

const worked = () => screen.getByRole("textbox", { name: "What went well?" }) as HTMLTextAreaElement;

async function openReview() {
  fireEvent.click(screen.getByText(wholeText("Acme · Onsite")));
  await settle();
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Acme · Onsite");
}

async function backToMeetings() {
  // The top bar's way back.
  fireEvent.click(document.querySelector(".bar")!.querySelectorAll("button")[1]);
  await settle();
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Meetings");
}

async function edit(text: string) {
  fireEvent.change(worked(), { target: { value: text } });
  await settle();
}

describe("the root's review drafts", () => {
  it("keep unsaved answers across leaving the review, and the publish reloads the workspace", async () => {
    const { fake } = await renderRoot({
      load_workspace: workspace({ jobs: [ready] }),
      review_recording: (args: { review?: unknown }) =>
        args.review === undefined ? structuredClone(reviewDocument) : { ...saved, worked: "Mine", revision: 2 },
    });
    await openReview();
    await edit("Mine");
    await backToMeetings();
    await openReview();
    expect(worked().value).toBe("Mine");

    const loads = fake.argsOf("load_workspace").length;
    fireEvent.click(screen.getByRole("button", { name: "Save review" }));
    await settle();
    expect(screen.getByRole("button", { name: "Saved" })).toBeTruthy();
    expect(fake.argsOf("load_workspace")).toHaveLength(loads + 1);
    await backToMeetings();
    await openReview();
    expect(worked().value).toBe("Saved answer");
  });

  it("are gone when the web service no longer knows the device", async () => {
    let served: Workspace | { fail: string } = workspace({ jobs: [ready] });
    await renderRoot({
      load_workspace: () => ("fail" in served ? Promise.reject(served.fail) : served),
      review_recording: () => structuredClone(reviewDocument),
      sign_in: null,
    });
    await openReview();
    await edit("Mine");
    await backToMeetings();

    served = { fail: "Sign in again." };
    fireEvent.focus(window);
    await settle();
    served = workspace({ jobs: [ready] });
    fireEvent.click(screen.getByRole("button", { name: "Sign in with browser" }));
    await settle();
    await openReview();
    expect(worked().value).toBe("Saved answer");
  });
});
