import { useEffect, useRef, useState } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import type { ObjRef } from '../../bridge/types';
import { useNow } from '../../hooks/useNow';
import { at } from './objectJson';
import { KindSection } from './kindSections';
import { PodSummary } from './PodSummary';
import { ConditionsSection, KeyValueSection, PropertyList } from './sections';

const refreshMs = 4_000;

interface Reading {
  obj?: unknown;
  error?: string;
}

// The object, read at once and every 4 s while mounted. A failed read keeps the last good object beside its error;
// an answer that arrives after a newer one, or after the body is gone, is dropped.
function usePolledObject(objRef: ObjRef): Reading {
  const [reading, setReading] = useState<Reading>({});
  const ref = useRef(objRef);
  useEffect(() => {
    let live = true;
    let sent = 0;
    let shown = 0;
    const read = async () => {
      const sequence = ++sent;
      try {
        const obj = await api.getObject(ref.current);
        if (live && sequence > shown) {
          shown = sequence;
          setReading({ obj });
        }
      } catch (error) {
        if (live && sequence > shown) {
          shown = sequence;
          setReading((current) => ({ obj: current.obj, error: errorText(error) }));
        }
      }
    };
    void read();
    const timer = setInterval(() => void read(), refreshMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return reading;
}

export function ObjectOverviewTab({ objRef }: { objRef: ObjRef }) {
  const { obj, error } = usePolledObject(objRef);
  const now = useNow(5_000);
  if (obj === undefined) {
    return error !== undefined ? <div className="pad error">{error}</div> : <div className="pad muted">Loading…</div>;
  }
  const isPod = objRef.kind.group === '' && objRef.kind.kind === 'Pod';
  return (
    <div className="overview-obj">
      {error !== undefined && <div className="error-banner">{error}</div>}
      {isPod && <PodSummary obj={obj} now={now} />}
      <PropertyList objRef={objRef} obj={obj} now={now} />
      <KindSection objRef={objRef} obj={obj} />
      <ConditionsSection obj={obj} now={now} />
      <KeyValueSection title="Labels" map={at(obj, 'metadata', 'labels')} as="chips" />
      <KeyValueSection title="Annotations" map={at(obj, 'metadata', 'annotations')} as="pairs" />
    </div>
  );
}
