import { displayName } from '../../catalog/clusters';
import { environmentNames, environmentOf, guessEnvironment } from '../../catalog/environments';
import { EnvTag } from '../../components/EnvTag';
import { SettingsGroup, SettingsRow } from '../../components/SettingsGroup';
import { ui, useUi } from '../../store';

const fixedChoices: [value: string, label: string][] = [
  ['prod', 'Production'],
  ['stage', 'Staging'],
  ['dev', 'Development'],
  ['local', 'Local'],
  ['none', 'None'],
];

// "Automatic (Production)" for a name that reads like a production cluster, "Automatic (none)" when nothing fits.
export function automaticLabel(contextName: string): string {
  const guessed = guessEnvironment(contextName);
  return `Automatic (${guessed ? environmentNames[guessed] : 'none'})`;
}

export function EnvironmentsSection() {
  const contexts = useUi((state) => state.report?.contexts ?? []);
  const envs = useUi((state) => state.envs);
  return (
    <>
      <p className="set-intro">
        The environment colors a cluster everywhere, and production asks you to type the name before deleting or
        editing. It is guessed from the context name; change it here or by right-clicking a cluster in the sidebar.
      </p>
      <SettingsGroup>
        {contexts.map(({ name }) => (
          <SettingsRow
            key={name}
            title={
              <span className="set-env">
                {displayName(name)} <EnvTag env={environmentOf(envs, name)} />
              </span>
            }
            control={
              <select
                aria-label={`Environment of ${name}`}
                value={envs[name] ?? 'auto'}
                onChange={(event) => ui().setEnv(name, event.target.value)}
              >
                <option value="auto">{automaticLabel(name)}</option>
                {fixedChoices.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            }
          />
        ))}
      </SettingsGroup>
    </>
  );
}
