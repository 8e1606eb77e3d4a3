import type { ReactNode } from "react";
import { classNames } from "./classNames";

/** A small secondary line of text. */
export function Hint({ className, children }: { className?: string; children: ReactNode }) {
  return <p className={classNames("text-12 leading-snug text-pm-subtle", className)}>{children}</p>;
}
