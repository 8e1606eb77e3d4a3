import { useEffect, useRef } from "react";
import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import { prefIsOn } from "../bridge/prefs";
import type { WindowReach } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";

/** The mark shortcut's keys when the program has said nothing about them. */
export const MARK_KEYS = "Ctrl+Shift+M";

export interface WindowMode {
  compact: boolean;
  pin: boolean;
}

/**
 * The window the page asks for: compact while signing in, and during a
 * capture unless the user turned the compact recorder off; pinned only during
 * a capture when the user asked for it. The preferences are read now.
 */
export function windowMode(signing: boolean, capturing: boolean, keepOnTop = true): WindowMode {
  return {
    compact: signing || (capturing && prefIsOn("compact", "true")),
    pin: keepOnTop && capturing && prefIsOn("pin"),
  };
}

/** The program's answer as a `WindowReach`, or null when it is not one. */
export function readReach(value: unknown): WindowReach | null {
  if (typeof value !== "object" || value === null) return null;
  const { keepOnTop, markKeys, markEverywhere } = value as Record<string, unknown>;
  if (typeof keepOnTop !== "boolean" || typeof markKeys !== "string" || typeof markEverywhere !== "boolean") {
    return null;
  }
  return { keepOnTop, markKeys: markKeys || MARK_KEYS, markEverywhere };
}

/** The shortcut hint: the keys, said to work in the window alone where no global shortcut exists. */
export function markHint(reach: WindowReach | null): string {
  if (!reach) return MARK_KEYS;
  return reach.markEverywhere ? reach.markKeys : `${reach.markKeys} in this window`;
}

/**
 * Asks the program for the window mode when the root is first shown and each
 * time signing or capturing changes (which is when compact can change), so
 * a preference changed during a capture waits for the capture's end. Each
 * answer says what the window can do here; the last one goes to `onReach`.
 * Pinning is not asked for where the desktop said it cannot keep the window on top.
 */
export function useWindowMode(
  signing: boolean,
  capturing: boolean,
  onError: (text: string) => void,
  onReach: (reach: WindowReach | null) => void = () => {},
): void {
  const report = useRef({ onError, onReach });
  report.current = { onError, onReach };
  const keepOnTop = useRef(true);
  useEffect(() => {
    if (!bridge.desktop) return;
    const { compact, pin } = windowMode(signing, capturing, keepOnTop.current);
    workspaceApi.mode(compact, pin).then(
      (answer) => {
        const reach = readReach(answer);
        if (reach) keepOnTop.current = reach.keepOnTop;
        report.current.onReach(reach);
      },
      (failure: unknown) => report.current.onError(errorText(failure)),
    );
  }, [signing, capturing]);
}
