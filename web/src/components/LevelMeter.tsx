/** A level as a whole percentage: clamped to 0…1, halves rounded up. */
export function levelPercent(value: number): number {
  const clamped = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return Math.round(clamped * 100);
}

/**
 * One side's level: a label, a meter for assistive technology and a
 * segmented bar. `describedBy` names the element that says whose level it is.
 */
export function LevelMeter({ label, value, describedBy }: { label: string; value: number; describedBy?: string }) {
  const percent = levelPercent(value);
  return (
    <div className="flex items-center gap-2.5">
      <span aria-hidden="true" className="w-9 shrink-0 text-12 text-pm-subtle">
        {label}
      </span>
      <meter className="sr-only" min={0} max={100} value={percent} aria-label={label} aria-describedby={describedBy} />
      <div aria-hidden="true" className="meter-track h-1.5 flex-1 overflow-hidden rounded-full bg-pm-sunken">
        <div className="h-full rounded-full bg-pm-brand transition-[width] duration-100" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
