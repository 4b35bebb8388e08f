// The part of the overview that depends on the kind: containers of pods and workloads, service ports, data.
import { ScrollText, SquareTerminal } from 'lucide-react';
import type { ObjRef } from '../../bridge/types';
import { ui } from '../../store';
import { at, isObject, listAt, numberAt, textAt } from './objectJson';
import { containerPortLabel, replicasLine, resourcesLine, selectorLine, servicePortView } from './overviewText';
import { containerState } from './podStatus';
import { PortForwardChip } from './PortForwardChip';
import { SecretDataSection } from './SecretDataSection';
import { KeyValueSection, ObjectSection } from './sections';

export function KindSection({ objRef, obj }: { objRef: ObjRef; obj: unknown }) {
  const { group, kind } = objRef.kind;
  if (group === '' && kind === 'Pod') return <PodContainersSection objRef={objRef} pod={obj} />;
  if (group === '' && kind === 'Service') return <ServicePortsSection objRef={objRef} service={obj} />;
  if (group === '' && kind === 'Secret') return <SecretDataSection data={at(obj, 'data')} />;
  if (group === '' && kind === 'ConfigMap') return <KeyValueSection title="Data" map={at(obj, 'data')} as="pairs" />;
  if (group === 'apps' && Array.isArray(at(obj, 'spec', 'template', 'spec', 'containers'))) {
    return <WorkloadContainersSection workload={obj} />;
  }
  return null;
}

const nameOf = (container: unknown) => textAt(container, 'name') ?? '';

function PodContainersSection({ objRef, pod }: { objRef: ObjRef; pod: unknown }) {
  const statuses = new Map<string, unknown>();
  for (const status of [
    ...listAt(pod, 'status', 'containerStatuses'),
    ...listAt(pod, 'status', 'initContainerStatuses'),
  ]) {
    if (!statuses.has(nameOf(status))) statuses.set(nameOf(status), status);
  }
  const cards = [
    ...listAt(pod, 'spec', 'initContainers').map((container) => ({ container, init: true })),
    ...listAt(pod, 'spec', 'containers').map((container) => ({ container, init: false })),
  ].filter(({ container }) => isObject(container));
  return (
    <ObjectSection title="Containers">
      {cards.map(({ container, init }) => (
        <PodContainerCard
          key={`${init ? 'init' : 'main'}/${nameOf(container)}`}
          objRef={objRef}
          container={container}
          status={statuses.get(nameOf(container))}
          init={init}
        />
      ))}
    </ObjectSection>
  );
}

function PodContainerCard({
  objRef,
  container,
  status,
  init,
}: {
  objRef: ObjRef;
  container: unknown;
  status: unknown;
  init: boolean;
}) {
  const name = nameOf(container);
  const { dot, line } = containerState(status);
  const resources = resourcesLine(container);
  const ports = listAt(container, 'ports');
  return (
    <div className="container-card">
      <div className="container-head">
        <span className={`hdot ${dot}`} />
        <b>{name}</b>
        {init && <span className="tag">init</span>}
        <span className="muted small">{line}</span>
        <span className="spacer" />
        <button className="btn small" onClick={() => ui().setDetailTab('logs', name)}>
          <ScrollText size={12} /> Logs
        </button>
        {!init && (
          <button className="btn small" onClick={() => ui().setDetailTab('shell', name)}>
            <SquareTerminal size={12} /> Shell
          </button>
        )}
      </div>
      <div className="mono small muted">{textAt(container, 'image') ?? ''}</div>
      {resources && <div className="small muted resources">{resources}</div>}
      {ports.length > 0 && (
        <div className="ports">
          {ports.map((port, index) => {
            const number = numberAt(port, 'containerPort');
            const label = containerPortLabel(port);
            return number === undefined ? (
              <span key={index} className="chip">
                {label}
              </span>
            ) : (
              <PortForwardChip
                key={index}
                context={objRef.context}
                namespace={objRef.namespace ?? ''}
                kind="Pod"
                name={objRef.name}
                port={number}
              >
                {label}
              </PortForwardChip>
            );
          })}
        </div>
      )}
    </div>
  );
}

function ServicePortsSection({ objRef, service }: { objRef: ObjRef; service: unknown }) {
  const selector = selectorLine(service);
  return (
    <ObjectSection title="Ports">
      <div className="ports">
        {listAt(service, 'spec', 'ports').map((port, index) => {
          const number = numberAt(port, 'port');
          const { label, target } = servicePortView(port);
          const content = (
            <>
              {label}
              {target && <span className="faint">{target}</span>}
            </>
          );
          return number === undefined ? (
            <span key={index} className="chip">
              {content}
            </span>
          ) : (
            <PortForwardChip
              key={index}
              context={objRef.context}
              namespace={objRef.namespace ?? ''}
              kind="Service"
              name={objRef.name}
              port={number}
            >
              {content}
            </PortForwardChip>
          );
        })}
      </div>
      {selector && <div className="small muted selector">{selector}</div>}
    </ObjectSection>
  );
}

function WorkloadContainersSection({ workload }: { workload: unknown }) {
  const replicas = replicasLine(workload);
  const containers = listAt(workload, 'spec', 'template', 'spec', 'containers').filter(isObject);
  return (
    <ObjectSection title="Containers">
      {containers.map((container, index) => (
        <div key={`${nameOf(container)}|${index}`} className="container-card">
          <b>{nameOf(container)}</b>
          <div className="mono small">{textAt(container, 'image') ?? ''}</div>
        </div>
      ))}
      {replicas && <div className="muted">{replicas}</div>}
    </ObjectSection>
  );
}
