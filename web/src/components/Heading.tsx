import type { ReactNode } from "react";
import { classNames } from "./classNames";
import { LabelText } from "./LabelText";

/** A screen's heading, with an optional monospaced kicker line above it. */
export function Heading({ kicker, children }: { kicker?: string; children: ReactNode }) {
  return (
    <div>
      {kicker ? (
        <p className={classNames("mono", "text-12", "text-pm-subtle")}>
          <LabelText text={kicker} />
        </p>
      ) : null}
      <h2 className={classNames("text-17 font-semibold tracking-tight text-pm-ink", kicker && "mt-1")}>{children}</h2>
    </div>
  );
}
