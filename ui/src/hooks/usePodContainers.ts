// The container names of a pod object as `get_object` answers it. Anything that is not a named container is skipped:
// the object comes from the cluster.
import { useEffect, useState } from 'react';
import { api } from '../bridge/api';
import type { ObjRef } from '../bridge/types';

export interface PodContainers {
  init: string[];
  regular: string[];
}

function names(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry) =>
    entry && typeof entry === 'object' && typeof (entry as { name?: unknown }).name === 'string'
      ? [(entry as { name: string }).name]
      : [],
  );
}

export function podContainers(object: unknown): PodContainers {
  const spec = object && typeof object === 'object' ? (object as { spec?: unknown }).spec : undefined;
  const fields = spec && typeof spec === 'object' ? (spec as { initContainers?: unknown; containers?: unknown }) : {};
  return { init: names(fields.initContainers), regular: names(fields.containers) };
}

// The pod's containers, read once per object; null until the read answered. A pod that cannot be read gives none:
// the tabs then wait for a container that was given to them.
export function usePodContainers(objRef: ObjRef): PodContainers | null {
  const [containers, setContainers] = useState<PodContainers | null>(null);
  const key = `${objRef.context}|${objRef.namespace ?? ''}|${objRef.name}`;
  useEffect(() => {
    let live = true;
    setContainers(null);
    api.getObject(objRef).then(
      (object) => live && setContainers(podContainers(object)),
      () => live && setContainers({ init: [], regular: [] }),
    );
    return () => {
      live = false;
    };
    // The object is named by the key; a new reference with the same name is the same pod.
  }, [key]);
  return containers;
}
