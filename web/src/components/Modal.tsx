import { useId, type ReactNode } from "react";
import { Hint } from "./Hint";

/**
 * A confirmation over the whole window. It closes only through its actions:
 * neither the backdrop nor a key closes it, and it takes no focus of its own.
 */
export function Modal({ title, children, actions }: { title: string; children?: ReactNode; actions: ReactNode }) {
  const titleId = useId();
  const hasText = children !== undefined && children !== null && children !== false && children !== "";
  return (
    <div role="presentation" className="fixed inset-0 z-50 flex items-center justify-center bg-black/55 p-6">
      <div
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
