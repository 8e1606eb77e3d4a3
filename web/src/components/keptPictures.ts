/** The brand pictures that screens mount again and again. */
export const KEPT_PICTURES = ["/brand/pellimoor-dark.svg", "/brand/mark.svg"] as const;

const kept: HTMLImageElement[] = [];

/**
 * Loads the brand pictures once and keeps them: the web view keeps no picture
 * that nothing shows, so without a holder every screen that mounts the
 * wordmark (the toolbar, the sidebar) would fetch and decode it again before
 * it draws. Each picture is loaded once, however often this is called.
 */
export function keepPictures(urls: readonly string[] = KEPT_PICTURES): void {
  for (const url of urls) {
    if (kept.some((image) => image.getAttribute("src") === url)) continue;
    const image = new Image();
    image.decoding = "async";
    image.src = url;
    kept.push(image);
    image.decode().catch(() => undefined);
  }
}

/** Runs `work` once the page's first frame has been drawn. */
export function afterFirstFrame(work: () => void): void {
  requestAnimationFrame(() => setTimeout(work, 0));
}
