import { Monitor, Moon, Sun, type LucideIcon } from 'lucide-react';
import { SettingsGroup } from '../../components/SettingsGroup';
import { ui, useUi } from '../../store';
import type { ThemeSetting } from '../../store/persisted';

const themes: { value: ThemeSetting; label: string; description: string; icon: LucideIcon }[] = [
  { value: 'auto', label: 'Automatic', description: 'Follows your system', icon: Monitor },
  { value: 'light', label: 'Light', description: 'Always light', icon: Sun },
  { value: 'dark', label: 'Dark', description: 'Always dark', icon: Moon },
];

// The theme applies as soon as it is chosen: the frame follows the store's `theme`.
export function AppearanceSection() {
  const theme = useUi((state) => state.theme);
  return (
    <SettingsGroup title="Theme">
      <div className="theme-picker" role="radiogroup" aria-label="Theme">
        {themes.map(({ value, label, description, icon: Icon }) => (
          <button
            key={value}
            role="radio"
            aria-checked={theme === value}
            className={`theme-option${theme === value ? ' on' : ''}`}
            onClick={() => ui().set({ theme: value })}
          >
            <span className={`theme-preview ${value}`}>
              <span />
              <span />
              <span />
            </span>
            <span className="theme-label">
              <Icon size={14} aria-hidden="true" />
              {label}
            </span>
            <span className="muted small">{description}</span>
          </button>
        ))}
      </div>
    </SettingsGroup>
  );
}
