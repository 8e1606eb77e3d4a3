import type { ReactNode } from "react";
import { classNames } from "./classNames";

export type NoticeTone = "warn" | "error" | "info";

const toneClasses: Record<NoticeTone, { box: string; icon: string }> = {
  warn: { box: "border-pm-late/40 bg-pm-late/10 text-warn-text", icon: "text-pm-late" },
  error: { box: "border-pm-score-low/40 bg-pm-score-low/10 text-error-text", icon: "text-pm-score-low" },
  info: { box: "border-pm-brand/45 bg-pm-brand-soft text-info-text", icon: "text-pm-brand" },
};

/** A boxed message; errors are announced at once ("alert"), the others politely ("status"). */
export function Notice({ tone, icon, children }: { tone: NoticeTone; icon: string; children: ReactNode }) {
  const classes = toneClasses[tone];
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      className={classNames("flex gap-2.5 rounded-13 border px-3 py-2.5 text-13 leading-snug", classes.box)}
    >
      <span aria-hidden="true" className={classNames("mono font-semibold", classes.icon)}>
        {icon}
      </span>
      <div className="min-w-0">{children}</div>
    </div>
  );
}
