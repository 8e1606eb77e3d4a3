import { useEffect, useRef } from "react";
import { bridge } from "../bridge/bridge";
import { handleMenuEvent, type MenuActions, type MenuContext } from "./menuEvents";

/**
 * Listens to the program's "menu" and "quit-requested" events for the root's
 * whole life. Each event is judged against the root state `context` gives
 * when it arrives, not the state when the listening began. A quit request
 * opens the quit dialog in place of any other.
 */
export function useShellEvents(context: () => MenuContext, actions: MenuActions): void {
  const latest = useRef({ context, actions });
  latest.current = { context, actions };
  useEffect(() => {
    const stopMenu = bridge.onMenu((id) => handleMenuEvent(id, latest.current.context(), latest.current.actions));
    const stopQuit = bridge.onQuitRequested(() => latest.current.actions.openDialog("quit"));
    return () => {
      stopMenu();
      stopQuit();
    };
  }, []);
}
