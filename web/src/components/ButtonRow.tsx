import type { ReactNode } from "react";

/** A row of buttons sharing the width equally. */
export function ButtonRow({ children }: { children: ReactNode }) {
  return <div className="flex gap-2 *:min-w-0 *:flex-1">{children}</div>;
}
