import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useScreenFocus } from "./useScreenFocus";

/** A layout showing `view` with its heading and, while `shown`, one button. */
function Layout({ view, hold = false, shown = true }: { view: string; hold?: boolean; shown?: boolean }) {
  const root = useScreenFocus<HTMLDivElement>(view, hold);
  return (
    <div ref={root}>
      <button type="button">Outside the screen</button>
      <main key={view}>
        <h1 tabIndex={-1}>{view}</h1>
        {shown ? <button type="button">Go on</button> : null}
      </main>
    </div>
  );
}

const focusedText = () => (document.activeElement === document.body ? "body" : document.activeElement?.textContent);

describe("the focus follows the screen", () => {
  it("goes to the heading of every screen drawn", () => {
    const view = render(<Layout view="Which call?" />);
    expect(focusedText()).toBe("Which call?");
    screen.getByRole("button", { name: "Go on" }).focus();
    view.rerender(<Layout view="Ask before recording" />);
    expect(focusedText()).toBe("Ask before recording");
  });

  it("stays where it is when the screen does not change", () => {
    const view = render(<Layout view="Recording" />);
    screen.getByRole("button", { name: "Outside the screen" }).focus();
    view.rerender(<Layout view="Recording" />);
    expect(focusedText()).toBe("Outside the screen");
  });

  it("goes to the heading when the focused control goes away within the screen", async () => {
    function Armed() {
      const [shown, setShown] = useState(true);
      return (
        <>
          <Layout view="Saved on this computer" shown={shown} />
          <button type="button" onClick={() => setShown(false)}>
            Hide
          </button>
        </>
      );
    }
    render(<Armed />);
    screen.getByRole("button", { name: "Go on" }).focus();
    // The layout itself is not drawn again: the screen's own state removed the button.
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    });
    expect(focusedText()).toBe("Saved on this computer");
  });

  it("waits while a dialog holds the keyboard, then goes to the screen drawn meanwhile", () => {
    const view = render(<Layout view="Meetings" />);
    const dialogAction = document.body.appendChild(document.createElement("button"));
    dialogAction.focus();
    view.rerender(<Layout view="Settings" hold />);
    expect(document.activeElement).toBe(dialogAction);
    dialogAction.remove();
    view.rerender(<Layout view="Settings" />);
    expect(focusedText()).toBe("Settings");
  });
});
