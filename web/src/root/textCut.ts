/**
 * The first `limit` UTF-16 code units of `text`. A cut that would end inside a
 * surrogate pair ends before it: half a pair makes the JSON the program
 * receives invalid, and the whole command would fail.
 */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? limit - 1 : limit);
}
