import type { ReactNode } from "react";

/** The red pill that says a recording runs, led by a pulsing dot. */
export function RecordingBadge({ children }: { children: ReactNode }) {
  return (
    <span className="inline-flex h-6.5 items-center gap-2 self-center rounded-full border border-pm-rec/55 bg-pm-rec/15 px-3 text-12 font-semibold text-rec-text">
      <span aria-hidden="true" className="size-2 shrink-0 animate-pulse rounded-full bg-pm-rec motion-reduce:animate-none" />
      {children}
    </span>
  );
}
