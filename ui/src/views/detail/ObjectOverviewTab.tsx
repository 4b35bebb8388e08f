import type { ObjRef } from '../../bridge/types';
import { useNow } from '../../hooks/useNow';
import { at } from './objectJson';
import { KindSection } from './kindSections';
import { PodSummary } from './PodSummary';
import { ConditionsSection, KeyValueSection, PropertyList } from './sections';
import { usePolledObject } from './usePolledObject';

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
