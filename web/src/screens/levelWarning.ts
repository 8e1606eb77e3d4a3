import type { LevelsReading } from "../bridge/types";

/** The title of the notification posted for each new recording warning. */
export const RECORDING_ISSUE = "Recording issue";

/**
 * What a levels reading says about a running call: a side below zero is
 * interrupted. Empty when both sides are fine.
 */
export function levelWarning({ you, call }: LevelsReading): string {
  if (you < 0 && call < 0) return "Audio capture interrupted. Stop to save the recording.";
  if (you < 0) return "Microphone interrupted. Check your input device.";
  if (call < 0) return "Call audio interrupted. Check the recording.";
  return "";
}
