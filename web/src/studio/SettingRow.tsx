import type { ReactNode } from "react";

interface SettingRowProps {
  title: string;
  /** An id for the title, for a control that names its row by it. */
  titleId?: string;
  desc: string;
  /** The row's control. */
  children: ReactNode;
}

/** One row of a settings group: the title in bold over its description, then the control. */
export function SettingRow({ title, titleId, desc, children }: SettingRowProps) {
  return (
    <div className="setting">
      <div className="grow">
        <b id={titleId}>{title}</b>
        <p>{desc}</p>
      </div>
      {children}
    </div>
  );
}
