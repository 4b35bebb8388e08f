import { AppLogo } from '../../components/AppLogo';
import { SettingsGroup, SettingsRow } from '../../components/SettingsGroup';
import { ui } from '../../store';
import { UpdateSettingsRow } from '../update/UpdateSettingsRow';

export function GeneralSection() {
  return (
    <>
      <SettingsGroup title="Updates">
        <UpdateSettingsRow />
      </SettingsGroup>
      <SettingsGroup title="Changes">
        <SettingsRow
          title="What's new"
          description="What changed in each version of Quillmarsh."
          control={
            <button className="btn" onClick={() => ui().set({ settingsOpen: false, whatsNew: '' })}>
              Show changes
            </button>
          }
        />
      </SettingsGroup>
      <SettingsGroup title="About">
        <SettingsRow
          title={
            <span className="set-brand">
              <AppLogo size={18} />
              Quillmarsh
            </span>
          }
          description="Version, author and links."
          control={
            <button className="btn" onClick={() => ui().set({ settingsOpen: false, aboutOpen: true })}>
              About Quillmarsh
            </button>
          }
        />
      </SettingsGroup>
    </>
  );
}
