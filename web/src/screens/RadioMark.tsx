import { classNames } from "../components/classNames";

/** The round marker of a choice row: a thick brand ring when on, a thin ring otherwise. */
export function RadioMark({ on }: { on: boolean }) {
  return (
    <span
      aria-hidden="true"
      className={classNames(
        "box-border size-4 shrink-0 rounded-full",
        on ? "border-[5px] border-pm-brand" : "border-[1.5px] border-pm-subtle",
      )}
    />
  );
}
