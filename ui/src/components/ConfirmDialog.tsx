import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ui, useUi } from '../store';
import type { ConfirmRequest } from '../store/state';

// The pending confirmation, drawn over a dimmed overlay.
export function ConfirmDialog() {
  const request = useUi((state) => state.confirm);
  if (!request) return null;
  // A new request starts with a fresh dialog (typed text, input value and busy flag reset).
  return <ConfirmBox key={requestKey(request)} request={request} />;
}

const keys = new WeakMap<ConfirmRequest, number>();
let nextKey = 0;
function requestKey(request: ConfirmRequest): number {
  let key = keys.get(request);
  if (key === undefined) keys.set(request, (key = nextKey++));
  return key;
}

function ConfirmBox({ request }: { request: ConfirmRequest }) {
  const [typed, setTyped] = useState('');
  const [value, setValue] = useState(request.input ?? '');
  const [busy, setBusy] = useState(false);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const hasField = request.input !== undefined || request.typeToConfirm !== undefined;
  const blocked = busy || (request.typeToConfirm !== undefined && typed !== request.typeToConfirm);

  useEffect(() => {
    if (!hasField) confirmButton.current?.focus();
  }, [hasField]);

  const close = () => {
    if (ui().confirm === request) ui().set({ confirm: null });
  };
  const confirm = async () => {
    if (blocked) return;
    setBusy(true);
    try {
      await request.onConfirm(value);
    } catch {
      // callers report their own failures inside onConfirm; the dialog closes either way
    }
    close();
  };
  // A key the dialog answers goes no further: the table behind it listens on the window and would act on it too
  // (Escape would close the detail panel, and an unsaved edit with it).
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      close();
    } else if (event.key === 'Enter' && !(event.target instanceof HTMLButtonElement)) {
      // A focused button answers Enter with its own click.
      void confirm();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      {/* The box can hold the focus, so that a click on its text keeps Escape and Enter inside the dialog. */}
      <div
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-label={request.title}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2>{request.title}</h2>
        <p>{request.body}</p>
        {request.input !== undefined && (
          <input className="text-input" autoFocus value={value} onChange={(event) => setValue(event.target.value)} />
        )}
        {request.typeToConfirm !== undefined && (
          <>
            <p className="small">
              Type <b className="mono">{request.typeToConfirm}</b> to confirm:
            </p>
            <input
              className="text-input"
              autoFocus={request.input === undefined}
              spellCheck={false}
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
          </>
        )}
        <div className="dialog-actions">
          <button className="btn" onClick={close}>
            Cancel
          </button>
          <button
            ref={confirmButton}
            className={`btn ${request.danger ? 'danger' : 'primary'}`}
            disabled={blocked}
            onClick={() => void confirm()}
          >
            {request.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
