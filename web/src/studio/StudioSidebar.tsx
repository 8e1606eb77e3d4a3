import type { MouseEvent } from "react";
import type { Account } from "../bridge/types";
import { Icon } from "../components/Icon";
import { pageIcons, type PageName } from "./pages";
import { studioDisplayName, studioInitials } from "./studioAccount";

interface StudioSidebarProps {
  page: PageName;
  navigate: (page: PageName) => void;
  account: Account | null;
  onAccount: (x: number, y: number) => void;
}

function PageButton({ name, page, navigate }: { name: PageName; page: PageName; navigate: (page: PageName) => void }) {
  const current = name === page;
  return (
    <button
      type="button"
      className={current ? "active" : undefined}
      aria-current={current ? "page" : undefined}
      onClick={() => navigate(name)}
    >
      <Icon name={pageIcons[name]} />
      {name}
    </button>
  );
}

function PersonButton({ account, onAccount }: { account: Account | null; onAccount: (x: number, y: number) => void }) {
  const name = studioDisplayName(account);
  const open = (event: MouseEvent<HTMLButtonElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    onAccount(rect.left, rect.top);
  };
  return (
    <button type="button" className="person" aria-haspopup="menu" onClick={open}>
      <span className="avatar" aria-hidden="true">
        {studioInitials(name)}
      </span>
      <span className="grow truncate">
        <bdi>{name}</bdi>
        {account?.username ? (
          <small className="truncate">
            @<bdi>{account.username}</bdi>
          </small>
        ) : null}
      </span>
      <Icon name="down" />
    </button>
  );
}

/** The page buttons, with Settings and the account at the bottom. */
export function StudioSidebar({ page, navigate, account, onAccount }: StudioSidebarProps) {
  return (
    <aside>
      <div className="brandline">
        <img className="logo" src="/brand/pellimoor-dark.svg" alt="PelliMoor" />
      </div>
      <PageButton name="Meetings" page={page} navigate={navigate} />
      <PageButton name="Companies" page={page} navigate={navigate} />
      <PageButton name="Playbook" page={page} navigate={navigate} />
      <div className="grow" />
      <PageButton name="Settings" page={page} navigate={navigate} />
      <PersonButton account={account} onAccount={onAccount} />
    </aside>
  );
}
