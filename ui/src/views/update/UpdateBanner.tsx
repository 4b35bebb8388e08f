import { Download, X } from 'lucide-react';
import { dismissUpdate, downloadPercent, installUpdate, useUpdateShallow } from './updateStore';

// The offer of a newer version at the bottom right, its download's progress, or why the update failed.
export function UpdateBanner() {
  const { update, phase, dismissed } = useUpdateShallow((s) => ({
    update: s.update,
    phase: s.phase,
    dismissed: s.dismissed,
  }));
  if (!update || phase.state === 'idle' || dismissed === update.version) return null;
  const percent = downloadPercent(phase);
  return (
    <div className="update-banner" role="status">
      <Download className="update-icon" size={18} aria-hidden />
      <div className="update-body">
        <div>
          Quillmarsh <b>{update.version}</b> is available
        </div>
        {phase.state === 'downloading' ? (
          <div className="muted small">
            Downloading{percent === null ? '…' : ` ${percent}%`} The app restarts when it's done.
          </div>
        ) : phase.state === 'error' ? (
          <div className="error small">{phase.message}</div>
        ) : (
          <div className="row-gap">
            <button className="btn primary small" onClick={() => void installUpdate()}>
              Update and restart
            </button>
            <button className="btn small" onClick={dismissUpdate}>
              Later
            </button>
          </div>
        )}
      </div>
      {phase.state !== 'downloading' && (
        <button className="icon-btn tiny update-dismiss" aria-label="Dismiss" onClick={dismissUpdate}>
          <X size={12} />
        </button>
      )}
    </div>
  );
}
