// What the cluster overview shows, derived from the store's probes and issues on every render: the totals of its
// summary line, each card's counts and foot, and the list of problems that need attention.
import type { ClusterIssue, ContextRecord } from '../../bridge/types';
import { catalogueKinds, kindKey, type KindEntry } from '../../catalog/kinds';
import type { IssueState, ProbeState } from '../../store/state';

// Rows of the attention list; the rest are only counted.
export const attentionRows = 30;

export interface AttentionItem {
  context: string;
  issue: ClusterIssue;
}

export interface Totals {
  connected: number;
  unreachable: number;
  nodes: number;
  pods: number;
}

export function totalsOf(probes: Record<string, ProbeState>): Totals {
  const totals: Totals = { connected: 0, unreachable: 0, nodes: 0, pods: 0 };
  for (const probe of Object.values(probes)) {
    if (probe.state === 'error') totals.unreachable += 1;
    if (probe.state !== 'ok') continue;
    totals.connected += 1;
    totals.nodes += probe.data.nodes;
    totals.pods += probe.data.pods ?? 0;
  }
  return totals;
}

// Every issue of the reachable clusters, cluster by cluster in the given order, each in the order received. A
// cluster that no longer answers contributes nothing, whatever it reported before.
export function attentionList(
  contexts: readonly string[],
  probes: Record<string, ProbeState>,
  issues: Record<string, IssueState>,
): AttentionItem[] {
  return contexts.flatMap((context) => {
    const entry = issues[context];
    if (probes[context]?.state !== 'ok' || !entry || !('items' in entry)) return [];
    return entry.items.map((issue) => ({ context, issue }));
  });
}

// The latest issue load, successful or not.
export function lastCheck(issues: Record<string, IssueState>): number | null {
  const times = Object.values(issues).map((entry) => entry.at);
  return times.length > 0 ? Math.max(...times) : null;
}

export type CardDot = 'idle' | 'loading' | 'ok' | 'warn' | 'error';

export interface CardModel {
  probe: ProbeState | undefined;
  issueCount: number;
  notReady: number;
  attention: boolean;
  dot: CardDot;
  // The foot's left part; only a reachable cluster has a foot.
  foot: string | null;
}

const plural = (count: number, word: string) => `${count} ${word}${count > 1 ? 's' : ''}`;

export function cardModel(probe: ProbeState | undefined, issues: IssueState | undefined): CardModel {
  const issueCount = issues && 'items' in issues ? issues.items.length : 0;
  const notReady = probe?.state === 'ok' ? probe.data.nodes - probe.data.nodesReady : 0;
  const attention = probe?.state === 'ok' && (issueCount > 0 || notReady > 0);
  const dot: CardDot = !probe ? 'idle' : probe.state === 'ok' ? (attention ? 'warn' : 'ok') : probe.state;
  let foot: string | null = null;
  if (probe?.state === 'ok') {
    if (notReady > 0) foot = `${plural(notReady, 'node')} not ready`;
    else if (issueCount > 0) foot = plural(issueCount, 'issue');
    else foot = issues ? 'Healthy' : 'Checking…';
  }
  return { probe, issueCount, notReady, attention, dot, foot };
}

// The card's second line names the server when the card's title already is the whole context name.
export const cardSubline = (context: ContextRecord, title: string) =>
  context.name === title ? (context.server ?? '') : context.name;

export interface SummaryPart {
  text: string;
  tone?: 'warn' | 'error';
}

// The muted line under the heading, in parts so that the attention and unreachable counts get their colours.
export function summaryParts(totals: Totals, needAttention: number, checkedAgo: string | null): SummaryPart[] {
  const parts: SummaryPart[] = [{ text: `${totals.connected} connected` }];
  if (needAttention > 0) parts.push({ text: ' · ' }, { text: `${needAttention} need attention`, tone: 'warn' });
  if (totals.unreachable > 0) parts.push({ text: ' · ' }, { text: `${totals.unreachable} unreachable`, tone: 'error' });
  if (totals.connected > 0) {
    parts.push({ text: ` · ${totals.nodes} nodes · ${totals.pods.toLocaleString()} pods` });
  }
  if (checkedAgo !== null) parts.push({ text: ` · checked ${checkedAgo} ago` });
  return parts;
}

// The catalogue's entry for an issue's object: jobs are batch's, pods and nodes the core group's. An issue of a
// kind the catalogue does not hold has none, and opens nothing.
export function issueKind(issue: Pick<ClusterIssue, 'kind'>): KindEntry | null {
  const key = kindKey({ group: issue.kind === 'Job' ? 'batch' : '', kind: issue.kind });
  return catalogueKinds.find((entry) => kindKey(entry.ref) === key) ?? null;
}
