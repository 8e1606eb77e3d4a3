import { memo, useMemo } from "react";
import { spacingFolds } from "./reviewRecords";

/**
 * A transcript's text, line for line. When folding its spaces changes
 * nothing on screen, they are folded, which lays a long transcript out many
 * times quicker; its lines are then parted by line-break elements, because
 * WebKit selects, copies and reads aloud the line breaks that only the style
 * keeps as spaces. A long one has many thousand lines: it is drawn again
 * only when its text changes.
 */
export const TranscriptText = memo(function TranscriptText({ text }: { text: string }) {
  const lines = useMemo(
    () =>
      spacingFolds(text) ? text.split("\n").flatMap((line, index) => (index === 0 ? [line] : [<br key={index} />, line])) : null,
    [text],
  );
  return lines ? <div className="speech folded">{lines}</div> : <div className="speech">{text}</div>;
});
