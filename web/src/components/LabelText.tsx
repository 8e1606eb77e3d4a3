import { Fragment } from "react";

const separator = " · ";

/**
 * A line of texts joined by " · " (a call's company and title, a recording's
 * label, a length and a label). Each text is isolated for direction, so a
 * right-to-left name keeps its place beside the others instead of reordering
 * across the separator.
 */
export function LabelText({ text }: { text: string }) {
  return (
    <>
      {text.split(separator).map((part, index) => (
        <Fragment key={index}>
          {index > 0 ? separator : null}
          <bdi>{part}</bdi>
        </Fragment>
      ))}
    </>
  );
}
