/**
 * The first `length` UTF-16 code units of `text`, one fewer when the cut
 * would split a surrogate pair: a lone surrogate is not valid in the JSON
 * that the program receives.
 */
export function cutText(text: string, length: number): string {
  if (text.length <= length) return text;
  const last = text.charCodeAt(length - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? length - 1 : length);
}
