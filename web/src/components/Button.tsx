import type { ButtonHTMLAttributes, Ref } from "react";
import { classNames } from "./classNames";

export type ButtonKind = "primary" | "secondary" | "ghost" | "danger";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  kind?: ButtonKind;
  small?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

const kindClasses: Record<ButtonKind, string> = {
  primary: "bg-pm-brand text-pm-on-brand hover:bg-pm-brand-hover",
  secondary: "border border-pm-line bg-pm-sunken text-pm-ink hover:border-pm-subtle",
  ghost: "bg-transparent text-pm-muted hover:text-pm-ink",
  danger: "bg-pm-rec text-white hover:brightness-110",
};

/** A button of a kind; the kind also goes to data-kind, which the companion layout restyles. */
export function Button({ kind = "primary", small = false, className, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      data-kind={kind}
      className={classNames(
        "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-10 font-semibold transition-colors disabled:pointer-events-none disabled:opacity-45",
        small ? "h-8 px-3 text-13" : "h-10 px-4 text-14",
        kindClasses[kind],
        className,
      )}
      {...rest}
    />
  );
}
