import { X } from 'lucide-react';
import { Fragment } from 'react';
import { Modal } from '../../components/Modal';
import { ui, useUi } from '../../store';
import { helpKeySections, helpTips, type HelpKeyRow } from './helpContent';
import './help.css';

function Keys({ row }: { row: HelpKeyRow }) {
  return row.keys.map((key, index) => (
    <Fragment key={key}>
      {index > 0 && <span className="muted"> or </span>}
      <kbd className="key">{key}</kbd>
    </Fragment>
  ));
}

// The keyboard shortcuts and a few tips. The dialog takes the focus, so that Escape, "?" and F1 reach it at once.
export function HelpDialog() {
  const open = useUi((state) => state.helpOpen);
  if (!open) return null;
  const close = () => ui().set({ helpOpen: false });
  return (
    <Modal className="help" label="Quillmarsh help" onClose={close} focusSelf>
      <div className="dialog-head">
        <h2>Quillmarsh help</h2>
        <button className="icon-btn" aria-label="Close" onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="help-cols">
        <div>
          {helpKeySections.map((section) => (
            <Fragment key={section.title}>
              <h3>{section.title}</h3>
              <table className="keys">
                <tbody>
                  {section.rows.map((row) => (
                    <tr key={row.description}>
                      <td>
                        <Keys row={row} />
                      </td>
                      <td>{row.description}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </Fragment>
          ))}
        </div>
        <div>
          <h3>Tips</h3>
          {helpTips.map((tip) => (
            <div className="tip" key={tip.title}>
              <b>{tip.title}</b>
              <p>{tip.text}</p>
            </div>
          ))}
        </div>
      </div>
    </Modal>
  );
}
