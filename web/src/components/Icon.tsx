import { iconPaths } from "./iconPaths";

/** A 17 × 17 line icon in the current text colour, hidden from assistive technology. */
export function Icon({ name }: { name: string }) {
  const path = iconPaths[name];
  const filled = name === "stop";
  return (
    <svg
      width="17"
      height="17"
      viewBox="0 0 24 24"
      fill={filled ? "currentColor" : "none"}
      stroke="currentColor"
      strokeWidth="1.7"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className="shrink-0"
    >
      {path ? <path d={path} /> : null}
    </svg>
  );
}
