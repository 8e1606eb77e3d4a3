import { invoke } from "./native";
import type { LevelsReading } from "./types";

const interrupted: LevelsReading = { you: -1, call: -1 };

function readingOf(answer: unknown): LevelsReading {
  if (Array.isArray(answer) && typeof answer[0] === "number" && typeof answer[1] === "number") {
    return { you: answer[0], call: answer[1] };
  }
  return interrupted;
}

/**
 * Polls `levels` once a second, the first poll one second after the start.
 * A slow answer skips ticks instead of stacking calls; a failed poll reads as
 * both sides interrupted. The returned function stops the timer; a poll that
 * is already running still delivers its reading.
 */
export function pollLevels(callback: (reading: LevelsReading) => void): () => void {
  let running = false;
  const timer = setInterval(() => {
    if (running) return;
    running = true;
    invoke("levels", {})
      .then(
        (answer) => callback(readingOf(answer)),
        () => callback(interrupted),
      )
      .finally(() => {
        running = false;
      });
  }, 1000);
  return () => clearInterval(timer);
}
