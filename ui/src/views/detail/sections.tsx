// The sections every kind's overview shares: properties, conditions, labels and annotations.
import type { ReactNode } from 'react';
import { copyText } from '../../actions/clipboard';
import type { ObjRef } from '../../bridge/types';
import { formatAge } from '../../catalog/format';
import { listAt, textAt, textEntries } from './objectJson';
import { cutLongValue } from './overviewText';

export function ObjectSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="obj-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

const isPodKind = (ref: ObjRef) => ref.kind.kind === 'Pod';

// One property; a missing value leaves the property out.
function Property({ label, value, className }: { label: string; value: ReactNode; className?: string }) {
  if (value === undefined || value === '') return null;
  return (
    <>
      <dt>{label}</dt>
      <dd className={className}>{value}</dd>
    </>
  );
}

export function PropertyList({ objRef, obj, now }: { objRef: ObjRef; obj: unknown; now: number }) {
  const created = textAt(obj, 'metadata', 'creationTimestamp');
  const owners = listAt(obj, 'metadata', 'ownerReferences').map(
    (owner) => `${textAt(owner, 'kind') ?? ''}/${textAt(owner, 'name') ?? ''}`,
  );
  return (
    <dl className="props">
      <Property
        label="Created"
        value={
          created && (
            <>
              {created} <span className="muted">({formatAge(created, now)} ago)</span>
            </>
          )
        }
      />
      <Property label="Owner" value={owners.join(', ')} />
      <Property label="UID" value={textAt(obj, 'metadata', 'uid')} className="mono small" />
      {isPodKind(objRef) && (
        <>
          <Property label="Node" value={textAt(obj, 'spec', 'nodeName') || '–'} />
          <Property label="Pod IP" value={textAt(obj, 'status', 'podIP') || '–'} />
          <Property label="QoS" value={textAt(obj, 'status', 'qosClass')} />
          <Property label="Service account" value={textAt(obj, 'spec', 'serviceAccountName')} />
        </>
      )}
    </dl>
  );
}

const statusClass = (status: string | undefined) => (status === 'True' ? 'ok' : status === 'False' ? 'error' : 'warn');

export function ConditionsSection({ obj, now }: { obj: unknown; now: number }) {
  const conditions = listAt(obj, 'status', 'conditions');
  if (conditions.length === 0) return null;
  return (
    <ObjectSection title="Conditions">
      <table className="mini">
        <thead>
          <tr>
            <th>Type</th>
            <th>Status</th>
            <th>Reason</th>
            <th>Age</th>
          </tr>
        </thead>
        <tbody>
          {conditions.map((condition, index) => {
            const type = textAt(condition, 'type') ?? '';
            const status = textAt(condition, 'status');
            return (
              <tr key={`${type}|${index}`} title={textAt(condition, 'message')}>
                <td>{type}</td>
                <td className={statusClass(status)}>{status ?? ''}</td>
                <td>{textAt(condition, 'reason') ?? ''}</td>
                <td>{formatAge(textAt(condition, 'lastTransitionTime'), now)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </ObjectSection>
  );
}

// A map of texts as chips (labels: a click copies key=value) or as pairs (annotations, data: long values cut).
export function KeyValueSection({ title, map, as }: { title: string; map: unknown; as: 'chips' | 'pairs' }) {
  const entries = textEntries(map);
  if (entries.length === 0) return null;
  return (
    <ObjectSection title={title}>
      {as === 'chips' ? (
        <div className="ports">
          {entries.map(([key, value]) => (
            <button
              key={key}
              className="chip clickable"
              title="Click to copy"
              onClick={() => void copyText(`${key}=${value}`)}
            >
              {key}={value}
            </button>
          ))}
        </div>
      ) : (
        <dl className="props kv">
          {entries.map(([key, value]) => (
            <div key={key}>
              <dt>{key}</dt>
              <dd className="mono small">{cutLongValue(value)}</dd>
            </div>
          ))}
        </dl>
      )}
    </ObjectSection>
  );
}
