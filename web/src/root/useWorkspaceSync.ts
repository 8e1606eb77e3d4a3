import { useCallback, useEffect, useRef } from "react";

/** The period of the workspace load while loads are active. */
export const LOAD_PERIOD_MS = 30_000;

/**
 * One load; `current` tells, once its answer is in, whether the activation
 * that asked for it still runs (an ended one drops the answer).
 */
export type WorkspaceLoad = (current: () => boolean) => Promise<void>;

/**
 * Runs `load` at once, every 30 s and on each window focus while not
 * `suspended`; each end of a suspension starts a new activation, so it is
 * followed by an immediate load. Within an activation a load asked for while
 * another still waits for its answer is skipped. Returns the refresh trigger:
 * one load now while loads are active, nothing otherwise.
 */
export function useWorkspaceSync(suspended: boolean, load: WorkspaceLoad): () => void {
  const loadRef = useRef(load);
  loadRef.current = load;
  const triggerRef = useRef<() => void>(() => {});

  useEffect(() => {
    if (suspended) return;
    let running = true;
    let waiting = false;
    const current = () => running;
    const loadOnce = () => {
      if (!running || waiting) return;
      waiting = true;
      loadRef
        .current(current)
        .catch(() => {})
        .finally(() => {
          waiting = false;
        });
    };
    triggerRef.current = loadOnce;
    loadOnce();
    const timer = window.setInterval(loadOnce, LOAD_PERIOD_MS);
    window.addEventListener("focus", loadOnce);
    return () => {
      running = false;
      window.clearInterval(timer);
      window.removeEventListener("focus", loadOnce);
      triggerRef.current = () => {};
    };
  }, [suspended]);

  return useCallback(() => triggerRef.current(), []);
}
