import { useEffect, useRef, useState } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import type { ObjRef } from '../../bridge/types';

const refreshMs = 4_000;

export interface Reading {
  obj?: unknown;
  error?: string;
}

// The object of the detail panel's overview, read at once and every 4 s while mounted. A failed read keeps the last
// good object beside its error; an answer that arrives after a newer one, or after the body is gone, is dropped.
export function usePolledObject(objRef: ObjRef): Reading {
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
