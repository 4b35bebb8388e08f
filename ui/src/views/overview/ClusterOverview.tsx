// The overview: which of the user's clusters answer, one card each, and the problems of those that do.
import { RefreshCw, Star } from 'lucide-react';
import { useEffect, useMemo } from 'react';
import type { ContextRecord, ContextReport } from '../../bridge/types';
import { displayName, numberedContexts, sortContexts } from '../../catalog/clusters';
import { environmentOf } from '../../catalog/environments';
import { formatAge } from '../../catalog/format';
import { modKeyLabel } from '../../catalog/keys';
import { EnvTag } from '../../components/EnvTag';
import { GrantAccessButton } from '../../components/GrantAccessButton';
import { useNow } from '../../hooks/useNow';
import { ui, uiStore, useUi, useUiShallow } from '../../store';
import type { IssueState, ProbeState } from '../../store/state';
import {
  attentionList,
  attentionRows,
  cardModel,
  cardSubline,
  issueKind,
  lastCheck,
  summaryParts,
  totalsOf,
  type AttentionItem,
} from './overviewModel';
import './overview.css';

const ageOf = (at: number, now: number) => formatAge(new Date(at).toISOString(), now);

// Probes every cluster not probed yet whenever the contexts are (re)read, and reloads the issues of the reachable
// ones every period while the overview shows.
function useOverviewRefresh(report: ContextReport | null) {
  const periodMs = useUi((state) => state.issueRefreshMs);
  useEffect(() => {
    if (report) void ui().probeAll(true);
  }, [report]);
  useEffect(() => {
    const timer = setInterval(() => {
      for (const [context, probe] of Object.entries(uiStore.getState().probes)) {
        if (probe.state === 'ok') void ui().loadIssues(context);
      }
    }, periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
}

export function ClusterOverview() {
  const { report, probes, issues, favorites } = useUiShallow((state) => ({
    report: state.report,
    probes: state.probes,
    issues: state.issues,
    favorites: state.favorites,
  }));
  useOverviewRefresh(report);
  const now = useNow(5_000);
  const contexts = useMemo(() => sortContexts(report?.contexts ?? [], favorites), [report, favorites]);
  const numbers = useMemo(() => numberedContexts(report, favorites), [report, favorites]);
  const attention = useMemo(
    () =>
      attentionList(
        contexts.map((context) => context.name),
        probes,
        issues,
      ),
    [contexts, probes, issues],
  );
  const checked = lastCheck(issues);
  const parts = summaryParts(
    totalsOf(probes),
    new Set(attention.map((item) => item.context)).size,
    checked === null ? null : ageOf(checked, now),
  );

  return (
    <div className="overview">
      <div className="toolbar" data-drag-region="">
        <span className="spacer" />
        <button className="btn" onClick={() => void ui().probeAll()}>
          <RefreshCw size={14} aria-hidden="true" />
          Refresh all
        </button>
      </div>
      <div className="ov-body">
        <div className="ov-head">
          <h1>Your clusters</h1>
          <div className="muted">
            {parts.map((part, index) => (
              <span key={index} className={part.tone}>
                {part.text}
              </span>
            ))}
          </div>
        </div>
        {report && report.contexts.length === 0 && <Onboarding report={report} />}
        {attention.length > 0 && <Attention items={attention} now={now} />}
        <div className="cards">
          {contexts.map((context) => (
            <ClusterCard
              key={context.name}
              context={context}
              probe={probes[context.name]}
              issues={issues[context.name]}
              starred={favorites.includes(context.name)}
              number={numbers.indexOf(context.name) + 1}
            />
          ))}
        </div>
      </div>
    </div>
  );
}

function Onboarding({ report }: { report: ContextReport }) {
  const where = report.files.length > 0 ? ` in ${report.files.join(', ')}` : '';
  return (
    <div className="onboarding">
      <h2>Connect your clusters</h2>
      <p className="muted">Quillmarsh reads the same kubeconfig files as kubectl. No contexts were found{where}.</p>
      <div className="row-gap">
        <GrantAccessButton primary />
        <button className="btn" onClick={() => ui().set({ settingsOpen: true })}>
          Add a kubeconfig file…
        </button>
      </div>
      {report.errors.map((error, index) => (
        <div key={index} className="error small">
          {error}
        </div>
      ))}
    </div>
  );
}

// Opens the issue's object in the resource view of its cluster, with the detail panel on its overview.
export function openIssue({ context, issue }: AttentionItem) {
  const entry = issueKind(issue);
  if (!entry) return;
  ui().openResources([context], entry.ref, issue.namespace ?? '');
  ui().openDetail({ context, kind: entry.ref, namespace: issue.namespace ?? null, name: issue.name }, 'overview');
}

function Attention({ items, now }: { items: AttentionItem[]; now: number }) {
  const more = items.length - attentionRows;
  return (
    <section className="attention">
      <h2>Needs attention</h2>
      <div className="attention-list">
        {items.slice(0, attentionRows).map((item, index) => (
          <AttentionRow key={index} item={item} now={now} />
        ))}
        {more > 0 && <div className="attention-more muted">and {more} more</div>}
      </div>
    </section>
  );
}

function AttentionRow({ item, now }: { item: AttentionItem; now: number }) {
  const { context, issue } = item;
  const where = issue.namespace ?? issue.kind.toLowerCase();
  return (
    <button className="attention-row" onClick={() => openIssue(item)}>
      <span className={`hdot ${issue.kind === 'Node' ? 'warn' : 'error'}`} />
      <span className="attention-what">
        <b>{issue.name}</b> {issue.reason}
      </span>
      <span className="muted">
        {displayName(context)} · {where}
      </span>
      <span className="attention-when muted">{formatAge(issue.since, now)}</span>
    </button>
  );
}

interface CardProps {
  context: ContextRecord;
  probe: ProbeState | undefined;
  issues: IssueState | undefined;
  starred: boolean;
  number: number;
}

function ClusterCard({ context, probe, issues, starred, number }: CardProps) {
  const name = context.name;
  const env = useUi((state) => environmentOf(state.envs, name));
  const card = cardModel(probe, issues);
  const title = displayName(name);
  const open = () => ui().openResources([name]);
  return (
    <div
      className={`card ${probe?.state ?? 'idle'}${card.attention ? ' attn' : ''}`}
      role="button"
      tabIndex={0}
      data-context={name}
      onClick={open}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) {
          event.preventDefault();
          open();
        }
      }}
    >
      <div className="card-head">
        <span className={`dot ${card.dot}`} />
        <span className="card-title" title={name}>
          {title}
        </span>
        {starred && (
          <span className="star on">
            <Star size={11} aria-hidden="true" />
          </span>
        )}
        {number > 0 && (
          <kbd className="ctx-key">
            {modKeyLabel}
            {number}
          </kbd>
        )}
        <EnvTag env={env} />
      </div>
      <div className="card-sub" title={context.server ?? ''}>
        {cardSubline(context, title)}
      </div>
      {probe?.state === 'ok' && <CardFigures data={probe.data} foot={card.foot} attention={card.attention} />}
      {probe?.state === 'loading' && <div className="card-msg muted">Connecting…</div>}
      {probe?.state === 'error' && (
        <div className="card-msg error">
          <span className="card-msg-text" title={probe.error}>
            {probe.error}
          </span>
          <button
            className="link"
            onClick={(event) => {
              event.stopPropagation();
              void ui().probe(name);
            }}
          >
            Retry
          </button>
        </div>
      )}
      {context.namespace && <div className="card-ns">ns: {context.namespace}</div>}
    </div>
  );
}

interface FiguresProps {
  data: Extract<ProbeState, { state: 'ok' }>['data'];
  foot: string | null;
  attention: boolean;
}

function CardFigures({ data, foot, attention }: FiguresProps) {
  const notReady = data.nodesReady < data.nodes;
  const share = data.nodes > 0 ? (data.nodesReady / data.nodes) * 100 : 0;
  return (
    <>
      <div className="card-metrics">
        <div className={notReady ? 'warn' : undefined}>
          <b>
            {data.nodesReady}/{data.nodes}
          </b>
          <span>nodes ready</span>
        </div>
        <div>
          <b>{data.pods === null ? '–' : data.pods.toLocaleString()}</b>
          <span>pods</span>
        </div>
        <div>
          <b>{data.namespaces === null ? '–' : data.namespaces}</b>
          <span>namespaces</span>
        </div>
      </div>
      <div className="ready-bar wide">
        <span className={notReady ? 's-warn' : 's-ok'} style={{ width: `${share}%` }} />
      </div>
      <div className="card-foot">
        <span className={attention ? 'warn' : 'muted'}>{foot}</span>
        <span className="mono muted">
          {data.version} · {data.latencyMs} ms
        </span>
      </div>
    </>
  );
}
