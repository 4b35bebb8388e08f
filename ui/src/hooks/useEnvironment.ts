// Where the program runs (in a sandbox or not, its .kube folder), asked when the component mounts; null until the
// core answers, and for good when asking failed.
import { useEffect, useState } from 'react';
import { api } from '../bridge/api';
import type { EnvironmentInfo } from '../bridge/types';

export function useEnvironment(): EnvironmentInfo | null {
  const [environment, setEnvironment] = useState<EnvironmentInfo | null>(null);
  useEffect(() => {
    let live = true;
    api.environment().then(
      (answer) => live && setEnvironment(answer),
      () => {}, // nothing to show: the callers draw nothing without the answer
    );
    return () => {
      live = false;
    };
  }, []);
  return environment;
}
