import { X } from 'lucide-react';
import { Modal } from '../../components/Modal';
import { knownVersion, useAppVersion } from '../../hooks/useAppVersion';
import { ui, useUi } from '../../store';
import { entriesAfter, ReleaseNotes, releaseDate } from './releaseNotes';
import './help.css';

// The release notes after the version in `whatsNew` ("" for all of them), up to the running version.
export function WhatsNewDialog() {
  const after = useUi((state) => state.whatsNew);
  return after === null ? null : <WhatsNewBox after={after} />;
}

function WhatsNewBox({ after }: { after: string }) {
  const version = knownVersion(useAppVersion());
  const close = () => ui().set({ whatsNew: null });
  const title = after === '' ? "What's new" : `What's new in Quillmarsh ${version ?? ''}`.trimEnd();
  return (
    <Modal className="whats-new" label="What's new" onClose={close}>
      <div className="dialog-head">
        <h2>{title}</h2>
        <button className="icon-btn" aria-label="Close" autoFocus onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="wn-list">
        {entriesAfter(ReleaseNotes, after, version).map((entry) => (
          <section className="wn-entry" key={entry.version}>
            <div className="wn-head">
              <span className="wn-version">{entry.version}</span>
              <b>{entry.title}</b>
              <span className="muted small">{releaseDate(entry.date)}</span>
            </div>
            <ul>
              {entry.items.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </Modal>
  );
}
