import type { ReactElement } from "react";

export const heroLineCount = 46;

/** Drops the float noise of the line arithmetic (0.6 × 3 is not 1.8 in binary). */
function num(value: number): string {
  return String(Math.round(value * 1000) / 1000);
}

/** The path data of line k: one move, one cubic and two smooth cubics. */
export function heroLinePath(k: number): string {
  const points = [
    ["M", -10, 118 + 0.6 * k],
    ["C", 90, 20 + 4 * k],
    ["", 115, 255 - 5 * k],
    ["", 198, 121 - k],
    ["S", 295, -90 + 9 * k],
    ["", 355, 90 + k],
    ["S", 430, 220 - 5 * k],
    ["", 480, 72 + k],
  ] as const;
  return points.map(([command, x, y]) => `${command}${command ? "" : " "}${num(x)} ${num(y)}`).join("");
}

/** Yellow-green for line 0 through teal for line 45. */
export function heroLineStroke(k: number): string {
  return `hsl(${num(95 + 1.7 * k)} 79% 73%)`;
}

/** Later lines lie on top, so they fade out. */
export function heroLineOpacity(k: number): number {
  return Number(num(0.78 - 0.011 * k));
}

/** The hero drawing's lines, made once when the script loads and reused by every drawing. */
export const heroLines: readonly ReactElement[] = Array.from({ length: heroLineCount }, (_, k) => (
  <path
    key={k}
    d={heroLinePath(k)}
    fill="none"
    stroke={heroLineStroke(k)}
    strokeWidth="0.9"
    opacity={heroLineOpacity(k)}
  />
));

/** The decorative drawing behind the hero's text, stretched to its box. */
export function HeroDrawing() {
  return (
    <svg className="wave" viewBox="0 0 440 220" preserveAspectRatio="none" aria-hidden="true">
      {heroLines}
    </svg>
  );
}
