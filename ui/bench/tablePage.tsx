// The resource table alone, fed by pods made in the page: built apart from the product (vite.bench.config.ts) and
// run by the table benchmark inside the program's real window, so that the page's own costs show without the core,
// the bridge or a cluster. This bundle has its own copy of the page's modules; the table's streams come from the
// generator through this copy's API client, and nothing of the product's page is touched but the element it shows.
import { createRoot } from 'react-dom/client';
import { api } from '../src/bridge/api';
import type { KindRef, RowEvent } from '../src/bridge/types';
import { uiStore } from '../src/store';
import { ResourceTable } from '../src/views/resources/ResourceTable';
import { ClusterPods, podColumns } from './podGenerator';

const pods: KindRef = {
  group: '',
  version: 'v1',
  kind: 'Pod',
  plural: 'pods',
  namespaced: true,
  verbs: ['list', 'watch'],
};

interface Stream {
  pods: ClusterPods;
  deliver: (event: RowEvent) => void;
  stopChurn: () => void;
}

const clusters = new Map<string, ClusterPods>();
const streams = new Map<number, Stream>();
let nextStream = 1;
let listBatch = 5_000;

// Each event in its own task, as the shell delivers its batches.
const later = (work: () => void) => setTimeout(work, 0);

function installStreams(): void {
  api.watch = (<T,>(context: string, _kind: KindRef, _namespace: string | undefined, handler: (message: T) => void) => {
    const source = clusters.get(context);
    if (!source) return Promise.reject(new Error(`no generated cluster named ${context}`));
    const id = nextStream++;
    const stream: Stream = { pods: source, deliver: (event) => handler(event as T), stopChurn: () => {} };
    streams.set(id, stream);
    const deliverAll = (events: RowEvent[]) => {
      const [first, ...rest] = events;
      if (!first || !streams.has(id)) return;
      stream.deliver(first);
      later(() => deliverAll(rest));
    };
    later(() => deliverAll(source.listing(listBatch)));
    return Promise.resolve({ id, columns: podColumns });
  }) as typeof api.watch;
  api.stopStream = (id: number) => {
    streams.get(id)?.stopChurn();
    streams.delete(id);
    return Promise.resolve(null);
  };
}

const tablePage = {
  store: uiStore,
  // Makes the pods of `count` clusters (names gen-1, gen-2, ...) before anything is timed.
  prepare({ count, total, seed, batch }: { count: number; total: number; seed: number; batch: number }): string[] {
    clusters.clear();
    listBatch = batch;
    for (let index = 0; index < count; index++) {
      const share = Math.floor(total / count) + (index < total % count ? 1 : 0);
      const name = `gen-${index + 1}`;
      clusters.set(name, new ClusterPods(name, share, seed + index));
    }
    return [...clusters.keys()];
  },
  // Shows the table in place of the product's page, with the pods of every prepared cluster.
  open(): void {
    installStreams();
    const product = document.getElementById('root');
    if (product) product.style.display = 'none';
    // The frame's layout around the table, with the sidebar's width left empty, so that the table is as wide as
    // in the program.
    const host = document.createElement('div');
    host.id = 'table-page';
    host.className = 'app';
    host.style.height = '100vh';
    document.body.append(host);
    uiStore.getState().set({
      contexts: [...clusters.keys()],
      kind: pods,
      namespace: '',
      filter: '',
      selected: null,
      view: 'resources',
    });
    createRoot(host).render(
      <>
        <div className="sidebar" />
        <main className="main">
          <ResourceTable />
        </main>
      </>,
    );
  },
  // Churn of `perSecond` changes across all streams (split evenly); 0 stops it.
  churn(perSecond: number): void {
    for (const stream of streams.values()) {
      stream.stopChurn();
      stream.stopChurn = perSecond > 0 ? stream.pods.churn(perSecond / streams.size, stream.deliver) : () => {};
    }
  },
};

declare global {
  interface Window {
    __qmTablePage?: typeof tablePage;
  }
}

window.__qmTablePage = tablePage;
