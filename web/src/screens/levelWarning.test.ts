import { describe, expect, it } from "vitest";
import { levelWarning } from "./levelWarning";

describe("level warnings", () => {
  it.each([
    [0, 0, ""],
    [0.8, 0, ""],
    [-1, -1, "Audio capture interrupted. Stop to save the recording."],
    [-0.01, -3, "Audio capture interrupted. Stop to save the recording."],
    [-1, 0, "Microphone interrupted. Check your input device."],
    [-0.5, 0.4, "Microphone interrupted. Check your input device."],
    [0, -1, "Call audio interrupted. Check the recording."],
    [0.3, -0.2, "Call audio interrupted. Check the recording."],
  ])("you %f and call %f warn %j", (you, call, warning) => {
    expect(levelWarning({ you, call })).toBe(warning);
  });
});
