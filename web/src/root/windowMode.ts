import { useEffect, useRef } from "react";
import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import { prefIsOn } from "../bridge/prefs";
import { workspaceApi } from "../bridge/workspaceApi";

export interface WindowMode {
  compact: boolean;
  pin: boolean;
}

/**
 * The window the page asks for: compact while signing in, and during a
 * capture unless the user turned the compact recorder off; pinned only during
 * a capture when the user asked for it. The preferences are read now.
 */
export function windowMode(signing: boolean, capturing: boolean): WindowMode {
  return {
    compact: signing || (capturing && prefIsOn("compact", "true")),
    pin: capturing && prefIsOn("pin"),
  };
}

/**
 * Asks the program for the window mode when the root is first shown and each
 * time signing or capturing changes (which is when compact can change), so
 * a preference changed during a capture waits for the capture's end.
 */
export function useWindowMode(signing: boolean, capturing: boolean, onError: (text: string) => void): void {
  const report = useRef(onError);
  report.current = onError;
  useEffect(() => {
    if (!bridge.desktop) return;
    const { compact, pin } = windowMode(signing, capturing);
    workspaceApi.mode(compact, pin).catch((failure: unknown) => report.current(errorText(failure)));
  }, [signing, capturing]);
}
