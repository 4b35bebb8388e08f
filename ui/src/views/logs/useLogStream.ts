// The Logs tab's stream over one buffer that lives as long as the tab: a new run each time what is read changes,
// and a render on each redraw a run asks for. Nothing is read until the container is known.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../bridge/api';
import type { ObjRef } from '../../bridge/types';
import { emptyLogBuffer, type LogBuffer } from './logBuffer';
import { LogStream, type LogStatus } from './logStream';

export interface LogReading {
  container: string | undefined;
  previous: boolean;
  timestamps: boolean;
}

export function useLogStream(
  objRef: ObjRef,
  { container, previous, timestamps }: LogReading,
): { buffer: LogBuffer; status: LogStatus } {
  const [, setRenders] = useState(0);
  const buffer = useRef(emptyLogBuffer()).current;
  const run = useRef<LogStream | null>(null);
  const { context, namespace, name } = objRef;

  useEffect(() => {
    if (!container) return;
    const stream = new LogStream(
      { context, namespace: namespace ?? '', pod: name, container, previous, timestamps },
      buffer,
      api,
      () => setRenders((n) => n + 1),
    );
    run.current = stream;
    stream.start();
    return () => stream.stop();
  }, [buffer, context, namespace, name, container, previous, timestamps]);

  return { buffer, status: run.current?.status ?? 'connecting' };
}
