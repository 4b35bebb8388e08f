import { Copy, ExternalLink, LoaderCircle, Plug, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { copyText } from '../../actions/clipboard';
import { findForward, forwardUrl, startForward, stopForward, type ForwardKey } from '../../actions/forwards';
import { openLink } from '../../actions/links';
import type { ForwardRecord } from '../../bridge/types';
import { ui, useUi } from '../../store';

interface ChipProps extends ForwardKey {
  kind: 'Pod' | 'Service';
  children: ReactNode;
}

// A port of a pod or service: a click forwards it to a free local port; while forwarded (from here or anywhere
// else) the chip shows the local address with open, copy and stop.
export function PortForwardChip(props: ChipProps) {
  const { context, namespace, kind, name, port, children } = props;
  const record = useUi((state) => findForward(state.forwards, { context, namespace, kind, name, port }));
  return record ? (
    <ForwardedChip record={record} name={name} port={port}>
      {children}
    </ForwardedChip>
  ) : (
    <StartChip {...props} />
  );
}

function StartChip({ context, namespace, kind, name, port, children }: ChipProps) {
  const [starting, setStarting] = useState(false);
  const start = async () => {
    setStarting(true);
    await startForward({ context, namespace, kind, name, port });
    setStarting(false);
  };
  return (
    <button
      className="chip clickable"
      title="Port-forward to localhost"
      disabled={starting}
      onClick={() => void start()}
    >
      {starting ? <LoaderCircle size={12} className="spin" /> : <Plug size={12} />}
      {children}
    </button>
  );
}

function ForwardedChip({
  record,
  name,
  port,
  children,
}: {
  record: ForwardRecord;
  name: string;
  port: number;
  children: ReactNode;
}) {
  const url = forwardUrl(record);
  const address = `localhost:${record.localPort}`;
  const open = () => openLink(url);
  return (
    <span className="chip forward-on" title={`Forwarding ${url} → ${name}:${port}`}>
      <span className="fwd-dot" />
      {children}
      <span className="fwd-arrow">→</span>
      <button className="fwd-addr mono" title={`Open ${url}`} onClick={open}>
        {address}
      </button>
      <button className="fwd-act" title="Open in browser" aria-label="Open in browser" onClick={open}>
        <ExternalLink size={12} />
      </button>
      <button
        className="fwd-act"
        title="Copy address"
        aria-label="Copy address"
        onClick={() => void copyText(address, `Copied ${address}`)}
      >
        <Copy size={12} />
      </button>
      <button
        className="fwd-act stop"
        title="Stop port-forward"
        aria-label="Stop port-forward"
        onClick={() => void stopForward(record).catch(ui().toastError)}
      >
        <X size={12} />
      </button>
    </span>
  );
}
