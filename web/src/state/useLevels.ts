import { useEffect, useState } from "react";
import type { LevelsReading } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";

const silent: LevelsReading = { you: 0, call: 0 };

/**
 * The latest levels reading, polled once a second while `enabled`. It starts
 * at 0 and 0 and keeps the last reading once the poll stops.
 */
export function useLevels(enabled: boolean): LevelsReading {
  const [reading, setReading] = useState<LevelsReading>(silent);
  useEffect(() => {
    if (!enabled) return;
    let listening = true;
    const stop = workspaceApi.onLevels((next) => {
      // A poll still under way when switched off answers for a capture that
      // has since paused or stopped; its reading would replace the last one.
      if (listening) setReading(next);
    });
    return () => {
      listening = false;
      stop();
    };
  }, [enabled]);
  return reading;
}
