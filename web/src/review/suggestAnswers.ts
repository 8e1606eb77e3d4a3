import type { QuestionKey, RecordingReview } from "./reviewRecords";
import { cutText } from "../text/cutText";

/** A suggestion per question; an empty text offers none. */
export type SuggestedAnswers = Record<QuestionKey, string>;

/** The review document with the recording's kind and warning put in. */
export type SuggestionSource = RecordingReview & { kind: string; warning: string };

interface Utterance {
  at: string;
  speaker: "Me" | "Call";
  text: string;
}

// \d, \s and \b as JavaScript reads them: ASCII digits, any Unicode white
// space or line break, ASCII word boundaries.
const utteranceLine = /^\[(\d+)s\] (Me|Call): (.+)$/;
const numberWithUnit = /\d+(?:\.\d+)?\s*(?:%|ms\b|seconds?\b|hours?\b|users?\b)/i;
const workplaceWords =
  /\b(our team|we (?:use|work|deploy|review|ship|expect|have)|on.call|mentoring|code reviews?|pair programming|remote work)\b/i;
const contributionWords = /\b(i (?:built|designed|led|implemented|chose|used|changed)|my role)\b/i;

const quoteLength = 220;
const longAnswerWords = 65;

function utterances(transcript: string): Utterance[] {
  const found: Utterance[] = [];
  for (const line of transcript.split("\n")) {
    const match = utteranceLine.exec(line);
    const text = match?.[3].trim();
    if (!match || !text) continue;
    found.push({ at: match[1].replace(/^0+(?=\d)/, ""), speaker: match[2] as Utterance["speaker"], text });
  }
  return found;
}

/** How a suggestion cites the transcript: [12s] Me: “…”, cut after 220 code units. */
export function quoteOf({ at, speaker, text }: Utterance): string {
  const cut = cutText(text, quoteLength);
  return `[${at}s] ${speaker}: “${cut}${cut.length < text.length ? "…" : ""}”`;
}

function wordCount(text: string): number {
  return text.split(/\s+/).filter((word) => word !== "").length;
}

/**
 * Answers drawn from the transcript of a two-sided call without warnings:
 * a measured result or the user's own contribution as what went well, a
 * long answer or an unmeasured contribution as what to improve, what the
 * interviewers said about their way of working as the team fit, and one
 * thing to practise. Null when the transcript offers nothing.
 */
export function suggestAnswers(source: SuggestionSource): SuggestedAnswers | null {
  if (source.kind !== "call" || source.dualTrack !== true || source.warning !== "") return null;
  if (typeof source.transcript !== "string") return null;
  const all = utterances(source.transcript);
  const mine = all.filter((u) => u.speaker === "Me");
  const theirs = all.filter((u) => u.speaker === "Call");
  if (mine.length === 0 || theirs.length === 0) return null;

  const number = mine.find((u) => numberWithUnit.test(u.text));
  const workplace = theirs.find((u) => workplaceWords.test(u.text));
  const longest = mine.reduce((best, u) => (u.text.length > best.text.length ? u : best));
  const contribution = mine.find((u) => contributionWords.test(u.text));
  const long = wordCount(longest.text) >= longAnswerWords;
  const evidence = number ?? contribution;
  if (!evidence && !workplace && !long) return null;

  const unmeasuredContribution = contribution !== undefined && number === undefined;
  let worked = "";
  if (evidence) worked = (number ? "I gave a concrete number. " : "I described my contribution. ") + quoteOf(evidence);
  let improve = "";
  if (long) improve = "Could I lead with the main point here? " + quoteOf(longest);
  else if (unmeasuredContribution) improve = "Did I explain the outcome of this work? " + quoteOf(contribution);
  let practice: string;
  if (long) practice = "Start with a one-sentence answer, then explain the details.";
  else if (unmeasuredContribution) practice = "Close my project example with the result and how we measured it.";
  else if (number) practice = "Explain the baseline and how I measured the result.";
  else practice = "Ask for a recent example of how the team works.";
  return { worked, improve, fit: workplace ? quoteOf(workplace) : "", practice };
}
