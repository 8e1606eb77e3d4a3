import { render } from "@testing-library/react";
import { vi } from "vitest";
import type { Job } from "../bridge/types";
import type { DraftCache, RecordingReview, ReviewAnswers } from "../review/reviewRecords";
import { FakeDesktop, installDesktop, type Answer } from "./fakeDesktop";

export const reviewId = "0b6c5a53-2f6e-4d8e-9a57-3f1d1c2e4a10";

/** Loads the review screen's modules once, so a busy machine does not time the first case out. For `beforeAll`. */
export async function warmReview(): Promise<void> {
  await import("../studio/ReviewScreen");
}

export function readyJob(fields: Partial<Job> = {}): Job {
  return {
    id: reviewId,
    label: "Acme · Onsite",
    kind: "call",
    createdAt: Date.UTC(2026, 11, 17, 13, 5, 9),
    state: "ready",
    seconds: 754,
    ...fields,
  };
}

/** A record with its keys in sorted order, as the core writes every JSON it hands over. */
export function sorted<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).sort(([a], [b]) => (a < b ? -1 : 1))) as T;
}

export function answers(fields: Partial<ReviewAnswers> = {}): ReviewAnswers {
  return sorted({ worked: "", improve: "", fit: "", practice: "", revision: 0, ...fields });
}

export function reviewDocument(fields: Partial<RecordingReview> = {}): RecordingReview {
  return sorted({
    transcript: "[0s] Call: Welcome.\n[4s] Me: Thanks.",
    summary: "They asked about testing.",
    marks: [5, 70],
    draft: null,
    review: null,
    dualTrack: true,
    ...fields,
  });
}

/** An answer that the test gives when it chooses. */
export function held<T = unknown>() {
  let settle!: (outcome: { value: T } | { fail: unknown }) => void;
  const promise = new Promise<T>((resolve, reject) => {
    settle = (outcome) => ("value" in outcome ? resolve(outcome.value) : reject(outcome.fail));
  });
  return { promise, answer: (value: T) => settle({ value }), fail: (text: unknown) => settle({ fail: text }) };
}

/** What `review_recording` answers: the document when read, `save` for an update. */
export interface ReviewService {
  document: RecordingReview | (() => unknown);
  save?: (update: unknown) => unknown;
}

/**
 * The review screen inside a fake program whose web application lives at
 * https://app.example.com. `service.document` answers every read, so a test
 * can change what the next load sees.
 */
export async function renderReview(
  service: ReviewService,
  { job = readyJob(), drafts = new Map() as DraftCache, answers: extra = {} as Record<string, Answer> } = {},
) {
  const fake = new FakeDesktop({
    web_url: "https://app.example.com",
    "opener|open_url": null,
    export_review: null,
    review_recording: (args: { id: string; review?: unknown }) => {
      if (args.review === undefined) {
        const document = typeof service.document === "function" ? service.document() : service.document;
        return document instanceof Promise ? document : structuredClone(document);
      }
      if (!service.save) throw "No save expected";
      return service.save(args.review);
    },
    ...extra,
  });
  await installDesktop(fake);
  const { ReviewScreen } = await import("../studio/ReviewScreen");
  const onSaved = vi.fn();
  const element = (shown: Job) => <ReviewScreen key={shown.id} job={shown} drafts={drafts} onSaved={onSaved} />;
  const view = render(element(job));
  return {
    fake,
    drafts,
    onSaved,
    view,
    /** Closes the screen and opens the same review again, as leaving and coming back does. */
    reopen: () => {
      view.unmount();
      return render(element(job));
    },
    updates: () => fake.argsOf("review_recording").filter((args) => (args as { review?: unknown }).review !== undefined),
    loads: () => fake.argsOf("review_recording").filter((args) => (args as { review?: unknown }).review === undefined),
  };
}
