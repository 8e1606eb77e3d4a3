import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

function headingIn(root: HTMLElement | null): HTMLElement | null {
  return root?.querySelector<HTMLElement>("h1[tabindex='-1']") ?? null;
}

/**
 * Keeps the keyboard on the screen a layout shows. When `view` changes, the
 * focus moves to the new view's first-level heading (focusable by script
 * only), so that a screen reader reads where the user is and Tab starts
 * from there. The same happens when the control that had the focus goes
 * away within a view (a button that one state draws and the next does not),
 * instead of the focus falling to the document body.
 *
 * While `hold` is set (a dialog holds the keyboard) nothing moves; a view
 * that changed meanwhile takes the focus once the dialog has gone.
 */
export function useScreenFocus<T extends HTMLElement>(view: string, hold: boolean): RefObject<T | null> {
  const root = useRef<T>(null);
  const focusedView = useRef<string | null>(null);

  // In the same task that draws the view, so that no frame shows it with the
  // focus on the body. A view without its heading yet waits for it.
  useLayoutEffect(() => {
    if (hold || focusedView.current === view) return;
    const heading = headingIn(root.current);
    if (!heading) return;
    focusedView.current = view;
    heading.focus({ preventScroll: true });
  });

  useEffect(() => {
    const element = root.current;
    if (!element || hold) return;
    // The last control in the layout that had the focus.
    let last: Element | null = null;
    const note = (event: FocusEvent) => {
      last = event.target instanceof Element && element.contains(event.target) ? event.target : null;
    };
    // A focused element taken out of the page gives no event of its own:
    // look after every change whether the focus went with it.
    const rescue = () => {
      const active = document.activeElement;
      if (!last || last.isConnected || (active !== null && active !== document.body)) return;
      last = null;
      headingIn(element)?.focus({ preventScroll: true });
    };
    const observer = new MutationObserver(rescue);
    observer.observe(element, { childList: true, subtree: true });
    if (element.contains(document.activeElement)) last = document.activeElement;
    document.addEventListener("focusin", note);
    return () => {
      observer.disconnect();
      document.removeEventListener("focusin", note);
    };
  }, [hold]);

  return root;
}
