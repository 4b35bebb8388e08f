// What changed in each version, newest first, and which entries a "What's new" dialog shows.
import { isNewerVersion } from './version';

export interface ReleaseEntry {
  version: string;
  // year-month-day
  date: string;
  title: string;
  items: string[];
}

export const ReleaseNotes: readonly ReleaseEntry[] = [
  {
    version: '0.2.3',
    date: '2026-11-01',
    title: 'Keyboard first, everywhere',
    items: [
      'The command palette finds every action, resource kind, cluster and namespace; open it with Ctrl+K or ":".',
      'Settings gathers your kubeconfig files, cluster environments, theme and running port-forwards in one place.',
      'Press F1 or "?" for every keyboard shortcut and a few tips.',
    ],
  },
  {
    version: '0.2.2',
    date: '2026-11-01',
    title: 'Port-forwards you can see',
    items: [
      'A forwarded port shows its local address on the pod or service, with buttons to open it in your browser, copy it and stop it.',
      'Clicking a port that is already forwarded no longer starts a second forward.',
      'Copies installed from a .deb or .rpm package now update themselves with the right package.',
    ],
  },
  {
    version: '0.2.1',
    date: '2026-11-01',
    title: "Light theme and what's new",
    items: [
      'A new Appearance setting chooses an automatic, light or dark theme, and the editor and the terminal follow it.',
      "This What's new window appears after an update, and any time from Settings.",
    ],
  },
  {
    version: '0.2.0',
    date: '2026-11-01',
    title: 'Apply YAML and port-forwarding',
    items: [
      'Apply YAML applies a manifest of one or many documents to the selected cluster.',
      "Forward any container or service port to localhost from the object's details.",
      'Custom resources of the selected cluster appear in the sidebar, grouped by API group.',
    ],
  },
  {
    version: '0.1.2',
    date: '2026-10-31',
    title: 'Resource charts and a new look',
    items: [
      "CPU and memory usage columns, node capacity with the busiest pods, and history charts in a pod's Resources tab.",
      'Cluster environments, shown with a coloured strip and tags.',
      'Redesigned overview cards and a "Needs attention" list of what is failing.',
      'Health filters, status pills, readiness bars and the time of the last restart.',
      'Reorganised Settings and a new About window.',
      'Fixed a pod shell that closed as soon as it opened.',
    ],
  },
  {
    version: '0.1.1',
    date: '2026-10-31',
    title: 'Faster, lighter lists',
    items: [
      'Built-in resources download only the columns shown, compressed: up to 15 times less data on large clusters.',
      'Smoother tables, with faster sorting, fewer redraws and a lighter log search.',
    ],
  },
  {
    version: '0.1.0',
    date: '2026-10-31',
    title: 'First release',
    items: ['Quillmarsh for macOS, Windows and Linux: every cluster in one fast, keyboard-first window.'],
  },
];

// The entries after `after` ("" for all of them) up to the running version (no upper limit while it is unknown),
// newest first.
export function entriesAfter(notes: readonly ReleaseEntry[], after: string, running: string | null): ReleaseEntry[] {
  return notes.filter(
    (entry) =>
      (after === '' || isNewerVersion(entry.version, after)) &&
      (running === null || !isNewerVersion(entry.version, running)),
  );
}

export interface StartDecision {
  // The value for `whatsNew`, or null to open nothing.
  open: string | null;
  // The value for `seenVersion`, or null to leave it.
  seen: string | null;
}

// At start: open the notes after the version the user had when the program was updated to a version with notes
// they have not seen; record the running version whenever it differs (so a downgrade or a first run opens nothing).
export function whatsNewAtStart(notes: readonly ReleaseEntry[], running: string, seen: string): StartDecision {
  const updated = seen !== '' && isNewerVersion(running, seen);
  const hasNotes = notes.some((entry) => isNewerVersion(entry.version, seen));
  return { open: updated && hasNotes ? seen : null, seen: seen === running ? null : running };
}

// "2026-11-01" in the user's locale (the calendar day as written, whatever the time zone).
export function releaseDate(date: string, locale?: string): string {
  const [year, month, day] = date.split('-').map(Number);
  return new Date(year, month - 1, day).toLocaleDateString(locale);
}
