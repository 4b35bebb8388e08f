import { useEffect, useState } from 'react';
import { api, type ApiClient } from './bridge/api';
import { errorText } from './bridge/ipc';
import type { ContextReport } from './bridge/types';

// The page for now: the contexts the core reports, read through the bridge.
export function App({ client = api }: { client?: ApiClient }) {
  const [report, setReport] = useState<ContextReport | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    client.listContexts().then(setReport, (e: unknown) => setError(errorText(e)));
  }, [client]);

  return (
    <main className="app">
      <h1>Quillmarsh</h1>
      {error && <p role="alert">{error}</p>}
      {report && (
        <>
          <ul aria-label="contexts">
            {report.contexts.map((context) => (
              <li key={context.name} data-context={context.name}>
                {context.name}
                {context.isCurrent ? ' (current)' : ''}
              </li>
            ))}
          </ul>
          {report.errors.length > 0 && (
            <ul aria-label="kubeconfig errors">
              {report.errors.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          )}
        </>
      )}
    </main>
  );
}
