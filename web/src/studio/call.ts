import type { CallTarget, Meeting } from "../bridge/types";
import { textOf } from "./texts";

/** The call as one line: company, " · ", title. */
export function callLabel(call: CallTarget): string {
  return `${call.company} · ${call.title}`;
}

/** The call's label in lower case, as the line above a heading shows it. */
export function callKicker(call: CallTarget): string {
  return callLabel(call).toLowerCase();
}

/**
 * The call of a scheduled meeting. The meeting comes from the web application
 * as it is: a company or title that is not text counts as empty, so the
 * screens that show the call can always draw it.
 */
export function callFromMeeting(meeting: Meeting): CallTarget {
  return {
    interviewId: meeting.id,
    company: textOf(meeting.company) ?? "",
    title: textOf(meeting.title) ?? "",
    at: meeting.at,
  };
}

/**
 * A call that is not on the calendar: the company as typed without the blanks
 * around it; with no company it is "Another call", "Untitled".
 */
export function anotherCall(companyField: string): CallTarget {
  const company = companyField.trim();
  return company ? { company, title: "Call" } : { company: "Another call", title: "Untitled" };
}

/** Where the interviewers' notice lives: a build setting, a host written without scheme. */
export const consentHost: string = __PM_CONSENT_HOST__;

/** The request the user reads out or sends to the other side before recording. */
export const consentText: string =
  "May I record our audio for a private interview review? Pellimoor captures my microphone and computer audio, " +
  "transcribes it on my computer, deletes the audio after transcription and keeps the transcript in my Pellimoor " +
  "account. More: " +
  `${consentHost}/interviewers` +
  ". If you prefer, I’ll take notes afterwards.";
