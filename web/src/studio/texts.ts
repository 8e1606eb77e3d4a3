/**
 * The texts of a list from the workspace document, each once, in the order
 * of first occurrence; anything that is not a list gives none, and entries
 * that are not texts are passed over.
 */
export function distinctTexts(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return [...new Set(list.filter((entry): entry is string => typeof entry === "string"))];
}

/** A text field of the workspace document, or nothing when it holds no text. */
export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** A creation time (ms since the epoch) as a date in the default locale; empty when it is no date. */
export function recordingDate(createdAt: unknown): string {
  if (typeof createdAt !== "number" && typeof createdAt !== "string") return "";
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
}
