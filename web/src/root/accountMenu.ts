import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import type { Account } from "../bridge/types";

/**
 * Pops the program's account menu up at the window point x, y. Signing out
 * is offered only while nothing is processed and no action runs, since the
 * program refuses to sign out then.
 */
export function openAccountMenu(
  account: Account | null,
  x: number,
  y: number,
  { transcribing, busy }: { transcribing: boolean; busy: boolean },
  onError: (text: string) => void,
): void {
  const canSignOut = !transcribing && !busy;
  bridge.showAccount(account ?? null, x, y, canSignOut).catch((failure: unknown) => onError(errorText(failure)));
}
