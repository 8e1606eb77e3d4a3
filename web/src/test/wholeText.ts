/**
 * A text matcher for the innermost element whose whole text is `text`, also
 * when that text is drawn in several pieces (each name isolated for direction).
 */
export function wholeText(text: string) {
  return (_content: string, element: Element | null): boolean =>
    element?.textContent === text && ![...element.children].some((child) => child.textContent === text);
}
