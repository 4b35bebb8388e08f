import type { ReactNode } from 'react';
import './settingsGroup.css';

// A section of a settings page: an optional heading over a card of rows.
export function SettingsGroup({ title, children }: { title?: string; children?: ReactNode }) {
  return (
    <section className="set-group">
      {title && <h3>{title}</h3>}
      <div className="set-card">{children}</div>
    </section>
  );
}

// One row of a card: the title and its description on the left, the control on the right.
export function SettingsRow({
  title,
  description,
  control,
}: {
  title: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
}) {
  return (
    <div className="set-row">
      <div className="set-label">
        <div className="set-title">{title}</div>
        {description && <div className="set-desc">{description}</div>}
      </div>
      {control && <div className="set-control">{control}</div>}
    </div>
  );
}
