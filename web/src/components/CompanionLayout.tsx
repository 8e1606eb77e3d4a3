import type { MouseEvent, ReactNode } from "react";
import { bridge } from "../bridge/bridge";
import type { Account } from "../bridge/types";
import { accountMenuPoint, displayName, initials } from "./account";
import { classNames } from "./classNames";
import { Icon } from "./Icon";
import { useScreenFocus } from "./useScreenFocus";

export interface CompanionLayoutProps {
  account?: Account | null;
  /** Opens the account menu at a window point; without it there is no account button. */
  onAccount?: (x: number, y: number) => void;
  /** No toolbar (loading and sign-in). */
  bare?: boolean;
  /** The current screen's name. */
  screen: string;
  /** A dialog is open over the layout: nothing in it takes focus, pointer or keys. */
  inert?: boolean;
  children?: ReactNode;
}

function AccountButton({ account, onAccount }: { account?: Account | null; onAccount: (x: number, y: number) => void }) {
  const name = displayName(account);
  const letters = initials(name);
  const open = (event: MouseEvent<HTMLButtonElement>) => {
    const point = accountMenuPoint(event.currentTarget.getBoundingClientRect());
    onAccount(point.x, point.y);
  };
  return (
    // Named "Account for" and the name from its own text: a label over it would
    // leave out the initials that the button shows.
    <button type="button" className="account-button" aria-haspopup="menu" onClick={open}>
      <span className="avatar" aria-hidden="true">
        {letters ?? <Icon name="person" />}
      </span>
      <span className="min-w-0 truncate">
        {name ? (
          <>
            <span className="sr-only">Account for </span>
            <bdi>{name}</bdi>
          </>
        ) : (
          "Account"
        )}
      </span>
      <Icon name="down" />
    </button>
  );
}

/**
 * The compact window's frame: a toolbar with the wordmark and the account
 * button over one scrolling content column. The column is keyed by the
 * screen name, so a screen's own state starts afresh whenever it is entered;
 * the screen's heading then takes the focus.
 */
export function CompanionLayout({ account, onAccount, bare = false, screen, inert = false, children }: CompanionLayoutProps) {
  const root = useScreenFocus<HTMLDivElement>(screen, inert);
  return (
    <div ref={root} className={classNames("companion full", !bridge.desktop && "preview")} data-screen={screen} inert={inert}>
      {bare ? null : (
        <header className="toolbar">
          <img src="/brand/pellimoor-dark.svg" alt="PelliMoor" width={108} className="w-27" />
          <div className="flex-1" />
          {onAccount ? <AccountButton account={account} onAccount={onAccount} /> : null}
        </header>
      )}
      <main key={screen} className="flex flex-1 flex-col gap-3.5 overflow-y-auto px-6 pt-3.5 pb-5.5">
        {children}
      </main>
    </div>
  );
}
