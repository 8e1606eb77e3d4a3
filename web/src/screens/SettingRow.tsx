import type { ReactNode } from "react";

interface SettingRowProps {
  title: string;
  desc: string;
  /** The row's control. */
  children: ReactNode;
}

/** One row of a settings group: the title in bold over its description, then the control. */
export function SettingRow({ title, desc, children }: SettingRowProps) {
  return (
    <div className="setting">
      <div className="grow">
        <b>{title}</b>
        <p>{desc}</p>
      </div>
      {children}
    </div>
  );
}
