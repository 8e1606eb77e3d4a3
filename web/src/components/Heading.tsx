import type { ReactNode } from "react";
import { classNames } from "./classNames";
import { LabelText } from "./LabelText";

/**
 * A screen's first-level heading, with an optional monospaced kicker line
 * above it. The layout gives it the focus when the screen is drawn; `live`
 * has screen readers read a change of it politely, as a status.
 */
export function Heading({ kicker, live = false, children }: { kicker?: string; live?: boolean; children: ReactNode }) {
  return (
    <div aria-live={live ? "polite" : undefined}>
      {kicker ? (
        <p className={classNames("mono", "text-12", "text-pm-subtle")}>
          <LabelText text={kicker} />
        </p>
      ) : null}
      <h1 tabIndex={-1} className={classNames("text-17 font-semibold tracking-tight text-pm-ink", kicker && "mt-1")}>
        {children}
      </h1>
    </div>
  );
}
