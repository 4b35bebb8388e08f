import { Globe, Mail, X } from 'lucide-react';
import { openLink } from '../../actions/links';
import { AppLogo } from '../../components/AppLogo';
import { Modal } from '../../components/Modal';
import { useAppVersion, type VersionState } from '../../hooks/useAppVersion';
import { ui, useUi } from '../../store';
import './help.css';

export const makerSite = 'quillmarsh.app';
export const makerContact = 'hello@quillmarsh.app';

function versionText(state: VersionState): string {
  if (state === null) return '…';
  return 'version' in state ? state.version : `unknown (${state.error})`;
}

// The product's name, mark and version, with links to its maker.
export function AboutDialog() {
  const shown = useUi((state) => state.aboutOpen);
  return shown ? <AboutBox /> : null;
}

function AboutBox() {
  const version = useAppVersion();
  const close = () => ui().set({ aboutOpen: false });
  return (
    <Modal className="about" label="About Quillmarsh" onClose={close}>
      <button className="icon-btn about-close" aria-label="Close" autoFocus onClick={close}>
        <X size={16} aria-hidden="true" />
      </button>
      <div className="about-mark">
        <AppLogo size={72} />
      </div>
      <h1>Quillmarsh</h1>
      <p className="about-tagline">A fast desktop client for Kubernetes: all your clusters, live, in one window.</p>
      <p className="about-version">Version {versionText(version)}</p>
      <div className="about-links">
        <button className="btn" onClick={() => openLink(`https://${makerSite}`)}>
          <Globe size={14} aria-hidden="true" />
          {makerSite}
        </button>
        <button className="btn" onClick={() => openLink(`mailto:${makerContact}`)}>
          <Mail size={14} aria-hidden="true" />
          Contact
        </button>
      </div>
      <p className="about-legal">
        © 2026 Quillmarsh. All rights reserved. Kubernetes is a registered trademark of The Linux Foundation.
      </p>
    </Modal>
  );
}
