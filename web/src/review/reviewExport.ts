import type { Job } from "../bridge/types";
import { answerText, reviewQuestions, type RecordingReview, type ReviewAnswers } from "./reviewRecords";

/** The review as one plain text, for the export's file. */
export type ReviewExportText = string;

/**
 * A recording's start as the web view writes a date and time by default in
 * the user's locale (numeric date, time with seconds); empty when it is no
 * date.
 */
export function recordingDateTime(createdAt: unknown): string {
  if (typeof createdAt !== "number" && typeof createdAt !== "string") return "";
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleString();
}

/**
 * Label, date, the four questions with the working answers (unsaved edits
 * included), the summary and the transcript, separated by blank lines and
 * without a line feed at the end. Marks, warnings and the duration stay out.
 */
export function reviewExportText(job: Job, answers: ReviewAnswers, document: RecordingReview): ReviewExportText {
  const blocks = reviewQuestions.map(({ key, question }) => `${question}\n${answerText(answers, key)}`);
  return [
    typeof job.label === "string" ? job.label : "",
    recordingDateTime(job.createdAt),
    ...blocks,
    typeof document.summary === "string" ? document.summary : "",
    "Transcript",
    document.transcript,
  ].join("\n\n");
}
