/** Joins the parts that are set (not empty, false, null or missing) with single blanks. */
export function classNames(...parts: Array<string | false | null | undefined | 0>): string {
  return parts.filter((part) => part).join(" ");
}
