import { Cable, FileStack, Info, Layers, Palette, X, type LucideIcon } from 'lucide-react';
import { useState, type ComponentType } from 'react';
import { Modal } from '../../components/Modal';
import { ui, useUi } from '../../store';
import { AppearanceSection } from './AppearanceSection';
import { EnvironmentsSection } from './EnvironmentsSection';
import { ForwardsSection } from './ForwardsSection';
import { GeneralSection } from './GeneralSection';
import { KubeconfigSection } from './KubeconfigSection';
import './settings.css';

export type SectionId = 'general' | 'appearance' | 'kubeconfig' | 'environments' | 'forwards';

const sections: { id: SectionId; label: string; icon: LucideIcon; body: ComponentType }[] = [
  { id: 'general', label: 'General', icon: Info, body: GeneralSection },
  { id: 'appearance', label: 'Appearance', icon: Palette, body: AppearanceSection },
  { id: 'kubeconfig', label: 'Kubeconfig', icon: FileStack, body: KubeconfigSection },
  { id: 'environments', label: 'Environments', icon: Layers, body: EnvironmentsSection },
  { id: 'forwards', label: 'Port forwards', icon: Cable, body: ForwardsSection },
];

// The section shown last: reopening the dialog returns to it while the page lives.
let lastSection: SectionId = 'general';

export function SettingsDialog() {
  const open = useUi((state) => state.settingsOpen);
  return open ? <SettingsBox /> : null;
}

function SettingsBox() {
  const [current, setCurrent] = useState<SectionId>(lastSection);
  const select = (id: SectionId) => {
    lastSection = id;
    setCurrent(id);
  };
  const close = () => ui().set({ settingsOpen: false });
  const section = sections.find((entry) => entry.id === current) ?? sections[0];
  const Body = section.body;
  return (
    <Modal className="settings" label="Settings" onClose={close}>
      <nav className="settings-nav" aria-label="Settings sections">
        <div className="settings-nav-title">Settings</div>
        {sections.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            className={`nav-item${id === current ? ' active' : ''}`}
            aria-current={id === current ? 'page' : undefined}
            autoFocus={id === current}
            onClick={() => select(id)}
          >
            <Icon size={15} aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
      <div className="settings-body">
        <div className="settings-head">
          <h2>{section.label}</h2>
          <button className="icon-btn" aria-label="Close" onClick={close}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="settings-content">
          <Body key={section.id} />
        </div>
      </div>
    </Modal>
  );
}
