import { forwardUrl, stopForward } from '../../actions/forwards';
import { openLink } from '../../actions/links';
import type { ForwardRecord } from '../../bridge/types';
import { displayName } from '../../catalog/clusters';
import { SettingsGroup, SettingsRow } from '../../components/SettingsGroup';
import { ui, useUi } from '../../store';

// All at once; one failure or several make one error toast. The list follows the core's "forwards" event.
async function stopAll(forwards: readonly ForwardRecord[]) {
  const outcomes = await Promise.allSettled(forwards.map(stopForward));
  const failed = outcomes.find((outcome) => outcome.status === 'rejected');
  if (failed) ui().toastError(failed.reason);
}

function ForwardRow({ record }: { record: ForwardRecord }) {
  return (
    <SettingsRow
      title={
        <span className="mono">
          localhost:{record.localPort} → {record.target}:{record.remotePort}
        </span>
      }
      description={`${displayName(record.context)} / ${record.namespace}`}
      control={
        <div className="row-gap">
          <button className="btn small" onClick={() => openLink(forwardUrl(record))}>
            Open
          </button>
          <button className="btn small" onClick={() => void stopForward(record).catch(ui().toastError)}>
            Stop
          </button>
        </div>
      }
    />
  );
}

export function ForwardsSection() {
  const forwards = useUi((state) => state.forwards);
  return (
    <SettingsGroup title="Active">
      {forwards.length === 0 && (
        <SettingsRow
          title="None active"
          description="Click a port in a pod's or service's details to forward it to localhost."
        />
      )}
      {forwards.map((record) => (
        <ForwardRow key={record.id} record={record} />
      ))}
      {forwards.length > 1 && (
        <SettingsRow
          title="Stop all"
          description={`${forwards.length} forwards are running.`}
          control={
            <button className="btn small danger" onClick={() => void stopAll(forwards)}>
              Stop all
            </button>
          }
        />
      )}
    </SettingsGroup>
  );
}
