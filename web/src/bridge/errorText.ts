/**
 * The text of a failure: a command's failure is already a plain message text
 * and comes back unchanged; an error object gives its message; anything else
 * is turned into text.
 */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}
