import { useEffect, useRef } from "react";
import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import { isCapturing } from "../state/screen";
import { trayState, type TrayInputs } from "./trayState";

/**
 * Sends the tray state whenever one of its inputs changes, and every second
 * while a capture runs so the elapsed time in the tray title advances. Each
 * call carries the whole state, so the last one sent describes the page.
 */
export function useTraySync(inputs: Omit<TrayInputs, "now">, onError: (text: string) => void): void {
  const { screen, transcribing, account, jobs, upcoming } = inputs;
  const capturing = isCapturing(screen);
  const report = useRef(onError);
  report.current = onError;
  useEffect(() => {
    if (!bridge.desktop) return;
    const send = () => {
      const state = trayState({ screen, transcribing, account, jobs, upcoming, now: Date.now() });
      bridge.setTray(state).catch((failure: unknown) => report.current(errorText(failure)));
    };
    send();
    if (!capturing) return;
    const timer = setInterval(send, 1000);
    return () => clearInterval(timer);
  }, [screen, transcribing, capturing, account, jobs, upcoming]);
}
