// The review records as the page reads and sends them, and the values the
// review screen derives from them. Records keep the key order in which they
// arrived (the core sends keys sorted), and two records are equal when their
// JSON texts are: same keys, same values, same order.

/** The four answers of a review. */
export type QuestionKey = "worked" | "improve" | "fit" | "practice";

/** The answers record with the version the web service counts. */
export type ReviewAnswers = {
  worked: string;
  improve: string;
  fit: string;
  practice: string;
  revision: number;
};

/** One recording's review document, the answer of `review_recording` without an update. */
export interface RecordingReview {
  transcript: string;
  summary?: string;
  /** Whole seconds from the start. */
  marks: number[];
  draft?: ReviewAnswers | null;
  review?: ReviewAnswers | null;
  dualTrack?: boolean;
  [key: string]: unknown;
}

/** The unsaved answers of one recording, kept by the root while the page lives. */
export interface DraftCacheEntry {
  /** The working answers as last edited. */
  review: ReviewAnswers;
  /** The stored draft's revision at the moment of that edit, 0 when none was stored. */
  version: number;
}

/** The root's draft cache: recording id to its unsaved answers. */
export type DraftCache = Map<string, DraftCacheEntry>;

export interface ReviewQuestion {
  key: QuestionKey;
  question: string;
  /** The longest answer, in UTF-16 code units. */
  limit: number;
}

/** The questions in the order of display and export. */
export const reviewQuestions: readonly ReviewQuestion[] = [
  { key: "worked", question: "What went well?", limit: 3000 },
  { key: "improve", question: "What could improve?", limit: 3000 },
  { key: "fit", question: "What did I learn about the team?", limit: 3000 },
  { key: "practice", question: "What will I try next time?", limit: 400 },
];

export const emptyAnswers: ReviewAnswers = { worked: "", improve: "", fit: "", practice: "", revision: 0 };

export function sameRecord(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** A record's `revision`, 0 when there is no record or it carries no number. */
export function revisionOf(record: { revision?: unknown } | null | undefined): number {
  return typeof record?.revision === "number" ? record.revision : 0;
}

/** `record` with its `revision` replaced, the key staying in its place. */
export function withRevision(record: ReviewAnswers, revision: number): ReviewAnswers {
  return { ...record, revision };
}

/** An answer as the text field shows it. */
export function answerText(answers: ReviewAnswers, key: QuestionKey): string {
  const value = answers[key];
  return typeof value === "string" ? value : "";
}

/**
 * The saved answers of a document, without the user's unsaved edits: the
 * stored draft on top of the published revision, else the published review,
 * else empty answers.
 */
export function savedAnswers(document: RecordingReview): ReviewAnswers {
  if (document.draft) return withRevision(document.draft, revisionOf(document.review));
  return document.review ?? emptyAnswers;
}

/**
 * Whether `text` shows the same with its runs of spaces folded as with them
 * kept: no tab or other control, no space at a line's start or end, no two spaces in a row.
 * WebKit lays out a long text with kept spaces several times slower than with
 * folded ones, so a transcript that loses nothing by folding is shown folded.
 */
export function spacingFolds(text: string): boolean {
  return !/[\t\r\f]|  |^ | $/m.test(text);
}

/** What the review screen derives from its state at every display. */
export interface ReviewStatus {
  draftSaved: boolean;
  changed: boolean;
  conflict: boolean;
}

export function reviewStatus(
  document: RecordingReview | undefined,
  answers: ReviewAnswers,
  entry: DraftCacheEntry | undefined,
): ReviewStatus {
  const draft = document?.draft;
  const draftSaved = !!draft && sameRecord(withRevision(draft, answers.revision), answers);
  const changed = !sameRecord(answers, document?.review ?? emptyAnswers);
  const conflict =
    !!document &&
    (revisionOf(answers) !== revisionOf(document.review) ||
      (entry !== undefined && entry.version !== revisionOf(draft)));
  return { draftSaved, changed, conflict };
}
