import type { CallTarget, Meeting } from "../bridge/types";

/** The call to record for a meeting. */
export function callFromMeeting(meeting: Meeting): CallTarget {
  return { interviewId: meeting.id, company: meeting.company ?? "", title: meeting.title ?? "", at: meeting.at };
}
