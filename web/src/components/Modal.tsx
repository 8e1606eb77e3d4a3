import { useEffect, useId, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { Hint } from "./Hint";

const focusableSelector = "button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [href]";

function focusables(card: HTMLElement | null): HTMLElement[] {
  return card ? [...card.querySelectorAll<HTMLElement>(focusableSelector)] : [];
}

/**
 * A confirmation over the whole window. It closes only through its actions:
 * neither the backdrop nor a key closes it. The page behind it is made inert
 * by its user; the dialog itself holds the keyboard: the focus goes to its
 * first action that can take it, Tab and Shift+Tab go round its actions, and
 * when it closes the focus goes back where it was.
 */
export function Modal({ title, children, actions }: { title: string; children?: ReactNode; actions: ReactNode }) {
  const titleId = useId();
  const card = useRef<HTMLDivElement>(null);
  // Read while drawing, before the page behind turns inert and drops its focus.
  const [returnTo] = useState(() => document.activeElement);
  const hasText = children !== undefined && children !== null && children !== false && children !== "";

  // In the same task that draws the dialog, so no frame shows it with the
  // focus still behind it; again whenever another dialog takes its place.
  useLayoutEffect(() => {
    focusables(card.current)[0]?.focus();
  }, [title]);

  useEffect(() => {
    const keepInside = (event: KeyboardEvent) => {
      if (event.key !== "Tab") return;
      event.preventDefault();
      const list = focusables(card.current);
      if (list.length === 0) return;
      const at = list.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? list.length - 1 : 0) : (at + step + list.length) % list.length;
      list[next].focus();
    };
    document.addEventListener("keydown", keepInside, true);
    return () => document.removeEventListener("keydown", keepInside, true);
  }, []);

  // A passive clean-up runs once the page behind is live again, so it can take the focus.
  useEffect(
    () => () => {
      if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
    },
    [returnTo],
  );

  // A press on the backdrop leaves the focus in the dialog.
  const holdFocus = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) event.preventDefault();
  };

  return (
    <div
      role="presentation"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/55 p-6"
      onMouseDown={holdFocus}
    >
      <div
        ref={card}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex w-70 flex-col items-center gap-2 rounded-14 border border-pm-line bg-pm-sunken px-4 pt-5 pb-4 text-center"
      >
        <img src="/brand/mark.svg" alt="" width={40} height={40} className="size-10" />
        <p id={titleId} className="text-14 font-bold text-pm-ink">
          {title}
        </p>
        {hasText ? <Hint>{children}</Hint> : null}
        <div className="mt-1.5 flex w-full flex-col gap-2">{actions}</div>
      </div>
    </div>
  );
}
